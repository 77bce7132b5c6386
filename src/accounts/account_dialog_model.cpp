/*
 * Runs the sign-in and change-password forms. Each submit() checks the typed text locally, sends
 * it through the shared KorvoAccount instance, and reports back through the error text, the busy
 * flag and finished(true). Busy spans the whole request and turns a second submit() away. State
 * changes notify the listeners, which then read the getters again.
 */
#include "accounts/account_dialog_model.h"

#include "accounts/account_form.h"
#include "accounts/korvo_account.h"

QString AccountDialogModel::title() const {
    return _create ? QStringLiteral("Create Korvo account") : QStringLiteral("Sign in");
}

QString AccountDialogModel::note() {
    return QStringLiteral("One account for every telescope, online or on its own hotspot. Needs internet now; after "
                          "that it also works without.");
}

QString AccountDialogModel::switchLabel() const {
    return _create ? QStringLiteral("I already have an account") : QStringLiteral("Create a new account");
}

QString AccountDialogModel::mainLabel() const { return _create ? QStringLiteral("Create") : QStringLiteral("Sign in"); }

void AccountDialogModel::toggleObscure() {
    _obscure = !_obscure;
    notifyListeners();
}

void AccountDialogModel::switchMode() {
    // The mode stays fixed during a request, so the labels and the error shown keep matching what
    // was sent.
    if (_busy) return;
    _create = !_create;
    _error.reset();
    notifyListeners();
}

void AccountDialogModel::setBusy(bool busy) {
    _busy = busy;
    notifyListeners();
}

QCoro::Task<> AccountDialogModel::submit() {
    if (_busy) co_return;
    // Keeps the model alive across the co_await even if the dialog lets go of it. A shared_ptr
    // must already own the model, otherwise this call throws.
    const auto self = shared_from_this();
    // The fields are public and may be edited while the request runs, so it works on copies. Only
    // the name is trimmed; spaces in a password count.
    const QString name = username.trimmed();
    const QString typed = password;
    const bool creating = _create;
    if (const auto problem = accountFormError(name, typed, creating ? std::optional<QString>(repeat) : std::nullopt)) {
        _error = problem;
        notifyListeners();
        co_return;
    }
    _error.reset();
    setBusy(true);
    try {
        if (creating) co_await KorvoAccount::instance().registerAccount(name, typed);
        else co_await KorvoAccount::instance().signIn(name, typed);
    } catch (const AccountException& e) {
        _error = e.message;
        setBusy(false);
        co_return;
    } catch (...) {
        // Busy must be cleared before rethrowing, or the form would refuse every later submit().
        setBusy(false);
        throw;
    }
    setBusy(false);
    Q_EMIT finished(true);
}

QString ChangePasswordDialogModel::note() {
    return QStringLiteral("Needs internet. Your other phones stay signed in until their login runs out, then they "
                          "ask for the new password.");
}

void ChangePasswordDialogModel::toggleObscure() {
    _obscure = !_obscure;
    notifyListeners();
}

QCoro::Task<> ChangePasswordDialogModel::submit() {
    if (_busy) co_return;
    const auto self = shared_from_this();
    if (const auto problem = changePasswordFormError(current, newPassword, repeat)) {
        _error = problem;
        notifyListeners();
        co_return;
    }
    _error.reset();
    _busy = true;
    notifyListeners();
    const QString oldText = current;
    const QString newText = newPassword;
    try {
        co_await KorvoAccount::instance().changePassword(oldText, newText);
    } catch (const AccountException& e) {
        // Unlike the sign-in form, which shows the exception's message as it is, this one words
        // some codes itself.
        _error = changePasswordFailureText(e);
        _busy = false;
        notifyListeners();
        co_return;
    } catch (...) {
        _busy = false;
        notifyListeners();
        throw;
    }
    _busy = false;
    notifyListeners();
    Q_EMIT finished(true);
}
