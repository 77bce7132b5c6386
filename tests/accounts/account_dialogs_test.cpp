/*
 * Checks the account forms in two layers. The first three tests call the rule functions directly
 * with tables of input and expected message, without a server. The rest drive the dialog and page
 * models against the fake server: a test fills the model's public fields, a submit helper listens
 * for the closing signal while the model's task runs, and the test then reads the model, the
 * server or the preferences. Several tests submit the same model twice, so they depend on a failed
 * try leaving the typed values in place.
 */
#include "accounts/account_dialog_model.h"
#include "accounts/account_form.h"
#include "accounts/new_user_page_model.h"
#include "platform/preferences.h"

#include "account_fixture.h"

#include <QTcpServer>

using testing_support::runTask;

TEST(AccountForm, FirstFailingRuleGivesTheMessage) {
    const QString nameRule = QStringLiteral("Username: 1-32 characters, no spaces or \":\", not starting with \"guest\"");
    const QString good = QStringLiteral("password");
    struct Case {
        QString username;
        QString password;
        std::optional<QString> repeat;
        std::optional<QString> expected;
    };
    // A repeat of std::nullopt stands for a form without that field, so no match is checked. The
    // lengths sit on both sides of each limit: 32 and 33 for the name, 7 and 8, then 128 and 129
    // for the password. "GuEsTer" shows that the guest prefix is matched in any case, and
    // "username" is refused although the message does not mention it.
    const QList<Case> cases{
        {QString(33, QLatin1Char('a')), good, std::nullopt, nameRule},
        {QString(32, QLatin1Char('a')), good, std::nullopt, std::nullopt},
        {QStringLiteral("an n"), good, std::nullopt, nameRule},
        {QStringLiteral("a:b"), good, std::nullopt, nameRule},
        {QStringLiteral("GuEsTer"), good, std::nullopt, nameRule},
        {QStringLiteral("username"), good, std::nullopt, nameRule},
        {QString(), good, std::nullopt, nameRule},
        {QStringLiteral("ann"), QStringLiteral("1234567"), std::nullopt, QStringLiteral("Password: 8-128 characters")},
        {QStringLiteral("ann"), QString(128, QLatin1Char('x')), std::nullopt, std::nullopt},
        {QStringLiteral("ann"), QString(129, QLatin1Char('x')), std::nullopt, QStringLiteral("Password: 8-128 characters")},
        {QStringLiteral("ann"), good, QStringLiteral("passwore"), QStringLiteral("Passwords do not match")},
        {QStringLiteral("ann"), good, good, std::nullopt},
        // The user name rule comes before the others.
        {QStringLiteral("guest1"), QStringLiteral("x"), QStringLiteral("y"), nameRule},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accountFormError(c.username, c.password, c.repeat), c.expected) << c.username.toStdString();
}

TEST(AccountForm, PasswordChangeChecksInOrder) {
    struct Case {
        QString current, next, repeat;
        std::optional<QString> expected;
    };
    // The first row breaks three rules at once, an empty current password, a new one of 5
    // characters and a repeat that differs, and expects just the first message. The next three
    // rows break one rule each.
    const QList<Case> cases{
        {"", "short", "other", QStringLiteral("Enter your current password")},
        {"old password", "short", "short", QStringLiteral("New password: 8-128 characters")},
        {"old password", "new password", "new passwor", QStringLiteral("New passwords do not match")},
        {"old password", "old password", "old password", QStringLiteral("The new password is the same as the current one")},
        // Nothing is trimmed: a trailing blank makes another password.
        {"old password", "old password ", "old password ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(changePasswordFormError(c.current, c.next, c.repeat), c.expected) << c.next.toStdString();
}

TEST(AccountForm, PasswordChangeFailureTable) {
    // A code with a wording of its own gets it and the exception's message is dropped; three codes
    // share the advice to sign in again. A code without an entry, here http_500, falls back to the
    // message the exception carries.
    const QList<std::pair<QString, QString>> cases{
        {"wrong_login", "Current password is wrong"},
        {"offline", "Changing the password needs internet"},
        {"unauthorized", "Sign in again, then change the password"},
        {"pass_expired", "Sign in again, then change the password"},
        {"disabled", "Sign in again, then change the password"},
        {"http_500", "The server's own words"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(changePasswordFailureText(AccountException(code, QStringLiteral("The server's own words"))), expected)
            << code.toStdString();
}

class AccountDialogTest : public AccountFixture {
protected:
    // Submits and says whether the dialog closed with true.
    template <typename Model>
    bool submit(const std::shared_ptr<Model>& model) {
        // Starts false, so a submit that ends without emitting finished also reads as not closed.
        bool closed = false;
        // Disconnected again: a later submit of the same model must not write to this call's local.
        const auto connection =
            QObject::connect(model.get(), &Model::finished, model.get(), [&](bool ok) { closed = ok; });
        runTask(model->submit());
        QObject::disconnect(connection);
        return closed;
    }
};

TEST_F(AccountDialogTest, SignInWithAWrongPasswordShowsTheServerMessageAndKeepsTheForm) {
    server.addUser(QStringLiteral("ann"), QStringLiteral("correct horse"));
    auto dialog = std::make_shared<AccountDialogModel>(false);
    // The blanks serve two checks: the field still holds them after the refusal, and the sign-in
    // at the end goes through as "ann".
    dialog->username = QStringLiteral("  ann ");
    dialog->password = QStringLiteral("wrong horse");
    EXPECT_FALSE(submit(dialog));
    EXPECT_EQ(dialog->error(), QStringLiteral("Wrong user name or password"));
    EXPECT_EQ(dialog->username, QStringLiteral("  ann "));
    EXPECT_EQ(dialog->password, QStringLiteral("wrong horse"));
    // A refused submit has to leave the busy state, since the same model is submitted again below.
    EXPECT_FALSE(dialog->busy());

    dialog->password = QStringLiteral("correct horse");
    EXPECT_TRUE(submit(dialog));
    EXPECT_EQ(account().username(), QStringLiteral("ann"));
}

TEST_F(AccountDialogTest, CreateModeAsksTheRepeatAndSwitchingKeepsTheTypedValues) {
    auto dialog = std::make_shared<AccountDialogModel>(true);
    EXPECT_EQ(dialog->title(), QStringLiteral("Create Korvo account"));
    EXPECT_EQ(dialog->mainLabel(), QStringLiteral("Create"));
    dialog->username = QStringLiteral("bea");
    dialog->password = QStringLiteral("long enough");
    // One letter off, so the form rule stops the submit before a request is made: the server
    // counts no registration.
    dialog->repeat = QStringLiteral("long enougj");
    EXPECT_FALSE(submit(dialog));
    EXPECT_EQ(dialog->error(), QStringLiteral("Passwords do not match"));
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/register")), 0);

    // Switching drops the error and keeps the name. After switching back, copying the password
    // into the repeat is enough to create the account, which shows that the password survived both
    // switches too.
    dialog->switchMode();
    EXPECT_EQ(dialog->title(), QStringLiteral("Sign in"));
    EXPECT_EQ(dialog->switchLabel(), QStringLiteral("Create a new account"));
    EXPECT_FALSE(dialog->error());
    EXPECT_EQ(dialog->username, QStringLiteral("bea"));
    dialog->switchMode();
    dialog->repeat = dialog->password;
    EXPECT_TRUE(submit(dialog));
    EXPECT_TRUE(server.hasUser(QStringLiteral("bea")));
}

TEST_F(AccountDialogTest, PasswordChangeOfflineKeepsTheDialogOpen) {
    // Signing up needs the fake server, so it comes before the address is changed.
    signedUpAs(QStringLiteral("ann"));
    // Listening makes the system pick a free port; closing again leaves an address on this machine
    // where nothing answers. The port is read in between, because a closed socket reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto dialog = std::make_shared<ChangePasswordDialogModel>();
    dialog->current = QStringLiteral("correct horse");
    dialog->newPassword = dialog->repeat = QStringLiteral("battery staple");
    EXPECT_FALSE(submit(dialog));
    EXPECT_EQ(dialog->error(), QStringLiteral("Changing the password needs internet"));
    EXPECT_FALSE(dialog->busy());
}

TEST_F(AccountDialogTest, PasswordChangeWrongCurrentAndThenSuccess) {
    signedUpAs(QStringLiteral("ann"));
    auto dialog = std::make_shared<ChangePasswordDialogModel>();
    // This is not empty and differs from the new password, so the form rules let it through and
    // the refusal has to come from the server.
    dialog->current = QStringLiteral("wrong horse");
    dialog->newPassword = dialog->repeat = QStringLiteral("battery staple");
    EXPECT_FALSE(submit(dialog));
    EXPECT_EQ(dialog->error(), QStringLiteral("Current password is wrong"));
    // The new password and its repeat are still in the model from the first try, so correcting
    // this field is enough.
    dialog->current = QStringLiteral("correct horse");
    EXPECT_TRUE(submit(dialog));
    EXPECT_EQ(server.password(QStringLiteral("ann")), QStringLiteral("battery staple"));
}

class NewUserPageTest : public AccountFixture {
protected:
    // Returns the name that done carries, or nothing when the page does not finish, so one
    // comparison checks both whether it finished and for whom. The lambda writes to a local, hence
    // the disconnect before returning.
    std::optional<QString> submit() {
        std::optional<QString> done;
        const auto connection = QObject::connect(page.get(), &NewUserPageModel::done, page.get(),
                                                 [&](const QString& name) { done = name; });
        runTask(page->createNewUser());
        QObject::disconnect(connection);
        return done;
    }
    // The marker tells a key that was not written from one that holds an empty text; the profile
    // tests depend on that difference.
    QString stored(const char* key) { return Preferences::instance().getString(QLatin1String(key)).valueOr(QStringLiteral("<none>")); }

    // Built as a member of the fixture, after the base's temporary stores but before SetUp runs,
    // so the model is constructed before the server address is set and the account singleton is
    // reset.
    std::shared_ptr<NewUserPageModel> page = std::make_shared<NewUserPageModel>();
};

TEST_F(NewUserPageTest, RegisterEndToEndWritesTheProfileOnceWithBlanksAsEmptyTexts) {
    // A value left from before: the blank city has to overwrite it with an empty text, not leave
    // it standing.
    Preferences::instance().setString(QStringLiteral("profile_city"), QStringLiteral("Old Town"));
    EXPECT_FALSE(page->signInMode());
    EXPECT_EQ(page->heading(), QStringLiteral("Create your Korvo account"));
    // Outer blanks are cut and inner ones kept: " cara " registers as "cara", and "  Cara Bell "
    // is stored as "Cara Bell".
    page->username = QStringLiteral(" cara ");
    page->password = page->repeat = QStringLiteral("long enough");
    page->name = QStringLiteral("  Cara Bell ");
    EXPECT_EQ(submit(), QStringLiteral("cara"));
    EXPECT_TRUE(server.hasUser(QStringLiteral("cara")));
    EXPECT_EQ(stored("profile_name"), QStringLiteral("Cara Bell"));
    EXPECT_EQ(stored("profile_email"), QString());
    EXPECT_EQ(stored("profile_phone"), QString());
    EXPECT_EQ(stored("profile_city"), QString());
    EXPECT_EQ(stored("profile_tokens"), QStringLiteral("0"));
}

TEST_F(NewUserPageTest, SignInWritesNoProfileAndARefusalKeepsEverything) {
    server.addUser(QStringLiteral("dan"), QStringLiteral("correct horse"));
    page->switchMode();
    EXPECT_EQ(page->mainLabel(), QStringLiteral("Sign In"));
    page->username = QStringLiteral("dan");
    page->password = QStringLiteral("wrong horse");
    // A name typed in sign-in mode is not used: profile_name is still unwritten after the sign-in
    // succeeds.
    page->name = QStringLiteral("Dan");
    EXPECT_EQ(submit(), std::nullopt);
    EXPECT_EQ(page->error(), QStringLiteral("Wrong user name or password"));
    EXPECT_EQ(page->password, QStringLiteral("wrong horse"));
    page->password = QStringLiteral("correct horse");
    EXPECT_EQ(submit(), QStringLiteral("dan"));
    EXPECT_EQ(stored("profile_name"), QStringLiteral("<none>"));
}

TEST_F(NewUserPageTest, MismatchedRepeatSendsNothingAndSwitchingClearsTheError) {
    page->username = QStringLiteral("eve1");
    page->password = QStringLiteral("long enough");
    // Differs from the password only in the case of its last letter, so the comparison has to be
    // case-sensitive.
    page->repeat = QStringLiteral("long enougH");
    EXPECT_EQ(submit(), std::nullopt);
    EXPECT_EQ(page->error(), QStringLiteral("Passwords do not match"));
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/register")), 0);
    page->switchMode();
    EXPECT_FALSE(page->error());
}
