/*
 * Holds the state of the new-user page and runs its one request, signing in or registering.
 * _signInMode selects the texts, the form check and the account call. _busy is set around the
 * request and blocks a second one as well as a change of mode; listeners are told after each
 * change of state.
 */
#include "accounts/new_user_page_model.h"

#include "accounts/account_form.h"
#include "accounts/korvo_account.h"
#include "platform/preferences.h"

QString NewUserPageModel::heading() const {
    return _signInMode ? QStringLiteral("Sign in to your Korvo account") : QStringLiteral("Create your Korvo account");
}

QString NewUserPageModel::note() {
    return QStringLiteral("One account for every telescope, online or on its own hotspot.\nNeeds internet now; after "
                          "that it also works without.");
}

QString NewUserPageModel::mainLabel() const {
    return _signInMode ? QStringLiteral("Sign In") : QStringLiteral("Create Account");
}

QString NewUserPageModel::switchLabel() const {
    return _signInMode ? QStringLiteral("Create a new account") : QStringLiteral("I already have an account");
}

void NewUserPageModel::toggleObscure() {
    _obscure = !_obscure;
    notifyListeners();
}

void NewUserPageModel::switchMode() {
    if (_busy) return;
    _signInMode = !_signInMode;
    // The message belonged to the form just left.
    _error.reset();
    notifyListeners();
}

void NewUserPageModel::writeProfile() const {
    Preferences& prefs = Preferences::instance();
    prefs.setString(QStringLiteral("profile_name"), name.trimmed());
    prefs.setString(QStringLiteral("profile_email"), email.trimmed());
    prefs.setString(QStringLiteral("profile_phone"), phone.trimmed());
    prefs.setString(QStringLiteral("profile_city"), city.trimmed());
    prefs.setString(QStringLiteral("profile_tokens"), QStringLiteral("0"));
}

QCoro::Task<> NewUserPageModel::createNewUser() {
    if (_busy) co_return;
    // Keeps the model alive if the page closes during the request. The model must therefore be
    // owned by a shared_ptr, or shared_from_this() throws.
    const auto self = shared_from_this();
    const QString user = username.trimmed();
    // Copied because the public fields may change while the request runs. The password is not
    // trimmed, unlike the user name.
    const QString typed = password;
    const bool signingIn = _signInMode;
    if (const auto problem = accountFormError(user, typed, signingIn ? std::nullopt : std::optional<QString>(repeat))) {
        _error = problem;
        notifyListeners();
        co_return;
    }
    _busy = true;
    _error.reset();
    notifyListeners();
    try {
        if (signingIn) {
            co_await KorvoAccount::instance().signIn(user, typed);
        } else {
            co_await KorvoAccount::instance().registerAccount(user, typed);
            // Reached only after the registration succeeded, so a refused one leaves the stored
            // profile alone.
            writeProfile();
        }
    } catch (const AccountException& e) {
        _error = e.message;
        _busy = false;
        notifyListeners();
        co_return;
    } catch (...) {
        _busy = false;
        notifyListeners();
        throw;
    }
    // Cleared before done(), so a handler of the signal already finds the model idle.
    _busy = false;
    notifyListeners();
    Q_EMIT done(KorvoAccount::instance().username());
}
