#pragma once

#include "accounts/server_account.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// Server-account administration for an administrator: the accounts of the server (administrators
// left out) and the four actions on one of them. The server decides whether the caller may.
QCoro::Task<QList<ServerAccount>> fetchServerAccounts();
QCoro::Task<> manageServerAccount(QString username, ServerAccountAction action);
