/*
 * Checks the table that routes a method call to the handler registered under its channel name and
 * hands the handler's result back to the caller. Calls are answered synchronously, so a result can
 * be inspected on the next line. The table is one process-wide instance, which is why the fixture
 * empties it around each test.
 */
#include "platform/native_channels.h"

#include <gtest/gtest.h>

namespace {

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { NativeChannels::resetForTests(); }
    // Handlers capture test locals and the fixture by reference or pointer, so none may stay
    // registered once the test is over.
    void TearDown() override { NativeChannels::resetForTests(); }
    NativeChannels& channels = NativeChannels::instance();
};

TEST_F(ChannelTest, AChannelNobodyAnswersReportsNotImplemented) {
    EXPECT_TRUE(channels.invokeMethod("com.example.korvo/none", "anything", 1).isNotImplemented());
    channels.setMethodCallHandler("com.example.korvo/gone", [](const MethodCall&) { return MethodResult::success(); });
    // An empty handler unregisters the channel, which then answers as if it had never been set.
    channels.setMethodCallHandler("com.example.korvo/gone", {});
    EXPECT_FALSE(channels.hasMethodCallHandler("com.example.korvo/gone"));
    EXPECT_TRUE(channels.invokeMethod("com.example.korvo/gone", "anything").isNotImplemented());
}

TEST_F(ChannelTest, TheChannelsHandlerGetsTheCallAndItsAnswerReachesTheCaller) {
    QList<MethodCall> calls;
    channels.setMethodCallHandler("a", [&](const MethodCall& call) {
        calls << call;
        return call.method == QLatin1String("fail") ? MethodResult::error("E1", "broken", 7)
                                                    : MethodResult::success(call.argument.toInt() * 2);
    });
    channels.setMethodCallHandler("b", [](const MethodCall&) { return MethodResult::success("b"); });

    const MethodResult doubled = channels.invokeMethod("a", "double", 21);
    EXPECT_TRUE(doubled.isSuccess());
    EXPECT_EQ(doubled.value(), 42);
    const MethodResult failed = channels.invokeMethod("a", "fail");
    EXPECT_TRUE(failed.isError());
    EXPECT_EQ(failed.errorCode(), "E1");
    EXPECT_EQ(failed.errorMessage(), "broken");
    // An error carries its details in value(), the place where a success carries its result.
    EXPECT_EQ(failed.value(), 7);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].method, "double");
    EXPECT_FALSE(calls[1].argument.isValid()) << "no argument stays no argument";
    EXPECT_EQ(channels.invokeMethod("b", "x").value(), "b");
}

TEST_F(ChannelTest, AHandlerThatRemovesItselfStillAnswersTheCurrentCall) {
    channels.setMethodCallHandler("once", [this](const MethodCall&) {
        // Unregisters the handler while it is still running, so the call in progress must not
        // depend on the table entry.
        channels.setMethodCallHandler("once", {});
        return MethodResult::success("last");
    });
    EXPECT_EQ(channels.invokeMethod("once", "m").value(), "last");
    EXPECT_TRUE(channels.invokeMethod("once", "m").isNotImplemented());
}

} // namespace
