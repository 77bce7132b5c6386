#pragma once

#include "platform/change_notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The sign-in dialog without its window: the form, its mode (sign in or create), the shared
// obscure flag, busy and the error shown. The dialog closes when finished() is emitted.
class AccountDialogModel : public ChangeNotifier, public std::enable_shared_from_this<AccountDialogModel> {
    Q_OBJECT
public:
    explicit AccountDialogModel(bool create) : _create(create) {}

    QString username;
    QString password;
    QString repeat;

    bool create() const { return _create; }
    bool obscure() const { return _obscure; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }

    QString title() const;
    static QString note();
    QString switchLabel() const;
    QString mainLabel() const;

    void toggleObscure();
    // Switches between sign in and create, keeping what was typed and clearing the error.
    void switchMode();
    // Checks the form, then signs in or registers; finishes with true on success. An account error
    // stays in the dialog; any other failure propagates.
    QCoro::Task<> submit();
    void cancel() { Q_EMIT finished(false); }

Q_SIGNALS:
    void finished(bool accepted);

private:
    void setBusy(bool busy);

    bool _create;
    bool _obscure = true;
    bool _busy = false;
    std::optional<QString> _error;
};

// The change-password dialog without its window.
class ChangePasswordDialogModel : public ChangeNotifier,
                                  public std::enable_shared_from_this<ChangePasswordDialogModel> {
    Q_OBJECT
public:
    QString current;
    QString newPassword;
    QString repeat;

    bool obscure() const { return _obscure; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }

    static QString title() { return QStringLiteral("Change password"); }
    static QString note();

    void toggleObscure();
    QCoro::Task<> submit();
    void cancel() { Q_EMIT finished(false); }

Q_SIGNALS:
    void finished(bool accepted);

private:
    bool _obscure = true;
    bool _busy = false;
    std::optional<QString> _error;
};
