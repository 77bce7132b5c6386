#pragma once

#include "platform/change_notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The new-user page without its window: create an account (with optional details kept only on
// this computer) or sign in to one. It opens in create mode; done() carries the signed-in name.
class NewUserPageModel : public ChangeNotifier, public std::enable_shared_from_this<NewUserPageModel> {
    Q_OBJECT
public:
    QString name;
    QString username;
    QString password;
    QString repeat;
    QString email;
    QString phone;
    QString city;

    bool signInMode() const { return _signInMode; }
    bool obscure() const { return _obscure; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }

    QString heading() const;
    static QString note();
    QString mainLabel() const;
    QString switchLabel() const;

    void toggleObscure();
    void switchMode();
    // Checks the form, signs in or registers and, after a registration, writes the profile
    // details; emits done() with the account store's user name on success. An account error stays
    // on the page; any other failure propagates.
    QCoro::Task<> createNewUser();

Q_SIGNALS:
    void done(const QString& username);

private:
    void writeProfile() const;

    bool _signInMode = false;
    bool _obscure = true;
    bool _busy = false;
    std::optional<QString> _error;
};
