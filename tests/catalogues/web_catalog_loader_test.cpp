/*
 * Checks how the web catalogue loader shares one read among waiting callers, keeps texts and
 * forgets failures. The fixture's hold() and release() stop a read midway so that more callers can
 * arrive, and reads() tells a kept text from a new read. loadOrError() turns the loader's
 * exception into text, so both outcomes compare as strings.
 */
#include "catalogue_fixture.h"

using testing_support::runTask;
using testing_support::startTask;

namespace {

class WebCatalogLoaderTest : public CatalogueFixture {};

// The name is taken by value, since the coroutine may outlive the caller's temporary string.
QCoro::Task<QString> loadOrError(QString name) {
    try {
        co_return co_await WebCatalogLoader::loadJson(name);
    } catch (const CatalogueError& error) {
        co_return QStringLiteral("error: ") + error.message();
    }
}

TEST_F(WebCatalogLoaderTest, CallersDuringOneReadShareItAndLaterCallsUseTheKeptText) {
    setFile("a.json", "[1]");
    hold("a.json");
    auto first = startTask(loadOrError("a.json"));
    auto second = startTask(loadOrError("a.json"));
    EXPECT_EQ(reads("a.json"), 1);
    EXPECT_FALSE(first->done);
    release("a.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->result(), "[1]");
    EXPECT_EQ(second->result(), "[1]");

    // The kept text is not compared with the file again, so this change goes unseen.
    setFile("a.json", "changed");
    EXPECT_EQ(runTask(loadOrError("a.json")), "[1]");
    EXPECT_EQ(reads("a.json"), 1);
}

TEST_F(WebCatalogLoaderTest, AFailedReadReachesEveryWaiterAndIsReadAgainNextTime) {
    hold("missing.json");
    auto first = startTask(loadOrError("missing.json"));
    auto second = startTask(loadOrError("missing.json"));
    release("missing.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->result(), "error: Unable to load asset: assets/database/missing.json");
    EXPECT_EQ(second->result(), first->result());

    setFile("missing.json", "{}");
    EXPECT_EQ(runTask(loadOrError("missing.json")), "{}");
    // One failed read shared by both callers, then one that succeeds: a failure is not kept.
    EXPECT_EQ(reads("missing.json"), 2);
    EXPECT_TRUE(log().isEmpty()) << "the loader itself writes no log line";
}

TEST_F(WebCatalogLoaderTest, ReadsOfDifferentFilesDoNotWaitForEachOther) {
    setFile("slow.json", "slow");
    setFile("fast.json", "  [] ");
    hold("slow.json");
    auto slow = startTask(loadOrError("slow.json"));
    EXPECT_EQ(runTask(loadOrError("fast.json")), "  [] ") << "texts are handed on untrimmed";
    EXPECT_FALSE(slow->done);
    release("slow.json");
    EXPECT_TRUE(testing_support::waitUntil([&] { return slow->done; }));
}

} // namespace
