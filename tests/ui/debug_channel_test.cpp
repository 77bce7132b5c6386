/*
 * Sends calls to the debug channel and checks both the answer and what reaches the debug message
 * list. The table of cases installs the handler itself, while the last test leaves that to the
 * app's start. A handler has to be in place before a call, or the answer is "not implemented".
 * Handlers and messages are shared by the whole process, so the fixture resets both around each
 * test.
 */
#include "accounts/korvo_account.h"
#include "main/app_main.h"
#include "main/debug_channel.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "support/event_loop.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class DebugChannelTest : public ::testing::Test {
protected:
    // Reset before as well as after, since the tests compare the entire message list and an entry
    // left by another suite would break them.
    void SetUp() override {
        NativeChannels::resetForTests();
        resetDebugLogForTests();
    }
    void TearDown() override {
        NativeChannels::resetForTests();
        resetDebugLogForTests();
    }
};

struct DebugCall {
    const char* name;
    QString method;
    QVariant argument;
    // Success does not imply a logged message: other method names, including adddebugmessage in
    // lower case, succeed and log nothing. An argument that is not text gives an error.
    MethodResult::Kind answer;
    // No value means the list must stay untouched; a value is the sole entry expected.
    std::optional<QString> logged;
};

// Keeps the test list readable: gtest would otherwise print the case as raw bytes.
void PrintTo(const DebugCall& call, std::ostream* out) { *out << call.name; }

class DebugChannelCallTest : public DebugChannelTest, public ::testing::WithParamInterface<DebugCall> {};

TEST_P(DebugChannelCallTest, IsAnsweredAsTheChannelPromises) {
    const DebugCall& c = GetParam();
    installDebugChannelHandler();
    // Counts changes as well, because an empty list alone would not reveal a message that was
    // added and removed again.
    QSignalSpy appended(&debugMessages(), &ChangeNotifier::changed);

    const MethodResult result = NativeChannels::instance().invokeMethod(kDebugChannelName, c.method, c.argument);

    EXPECT_EQ(result.kind(), c.answer);
    if (result.isSuccess()) {
        EXPECT_FALSE(result.value().isValid()) << "a success carries an empty result";
    }
    if (c.logged) {
        EXPECT_EQ(*debugMessages().value(), QStringList{*c.logged});
    } else {
        EXPECT_TRUE(debugMessages().value()->isEmpty());
        EXPECT_EQ(appended.count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DebugChannelCallTest,
    ::testing::Values(
        DebugCall{"Text", "addDebugMessage", QStringLiteral("native: hello\nworld"), MethodResult::Kind::Success,
                  QStringLiteral("native: hello\nworld")},
        DebugCall{"EmptyText", "addDebugMessage", QString(""), MethodResult::Kind::Success, QString("")},
        DebugCall{"Number", "addDebugMessage", 42, MethodResult::Kind::Error, std::nullopt},
        DebugCall{"NoArgument", "addDebugMessage", QVariant(), MethodResult::Kind::Error, std::nullopt},
        DebugCall{"Bytes", "addDebugMessage", QByteArray("bytes"), MethodResult::Kind::Error, std::nullopt},
        DebugCall{"ListOfText", "addDebugMessage", QStringList{"a"}, MethodResult::Kind::Error, std::nullopt},
        DebugCall{"OtherMethod", "clearDebugMessages", QStringLiteral("text"), MethodResult::Kind::Success,
                  std::nullopt},
        DebugCall{"MethodNameInOtherCase", "adddebugmessage", QStringLiteral("text"), MethodResult::Kind::Success,
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The start loads the saved accounts: from a private store, and to its end, so none of it runs on
// into the next test's log.
TEST_F(DebugChannelTest, IsAnsweredOnceTheAppHasStarted) {
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    KorvoAccount::resetForTests();
    EXPECT_TRUE(NativeChannels::instance().invokeMethod(kDebugChannelName, "addDebugMessage", "x").isNotImplemented());
    QWidget window;
    startKorvoApp(&window);
    EXPECT_TRUE(NativeChannels::instance().invokeMethod(kDebugChannelName, "addDebugMessage", "x").isSuccess());
    EXPECT_EQ(*debugMessages().value(), QStringList{"x"});
    // The start returns without waiting for the accounts, so the test waits here before it resets
    // them.
    ASSERT_TRUE(testing_support::waitUntil([] { return KorvoAccount::instance().isLoaded(); }));
    KorvoAccount::resetForTests();
}

} // namespace
