/*
 * Writes settings through a Preferences store in a temporary folder, reopens the store as a
 * restart would, and checks what comes back. Other tests put damaged bytes in preferences.json
 * before reopening, then check the values kept, the log, the ".corrupt" copy and the notice for
 * the user. Saves are made to fail or to end the process through a static interrupt hook. The
 * order matters throughout: a file must be flushed or written before the reopen that is meant to
 * read it.
 */
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A file that cannot be opened reads as no bytes, just as an empty one does.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper, not the test that called it. The bytes are on disk once the
// file object closes on return, so the store can be reopened straight afterwards.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Searches every line since the last reset, which SetUp does once per test, so a match may come
// from any earlier step of the same test.
bool logContains(const QString& text) {
    for (const QString& line : *debugMessages().value())
        if (line.contains(text)) return true;
    return false;
}

// The interrupt hook is static and would outlive the test that set it, so TearDown clears it even
// when an ASSERT ended the test early.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { resetDebugLogForTests(); }
    void TearDown() override { Preferences::setWriteInterruptForTests({}); }
    TemporaryPreferences prefs;
};

TEST_F(PreferencesTest, EveryTypeSurvivesARestart) {
    Preferences& store = prefs.store();
    store.setBool("flag", true);
    // A trip through a double would bring this back as 9007199254740992, one less.
    store.setInt("ccd_exposure", 9007199254740993LL); // beyond a double's exact integers
    store.setDouble("whole_double", 1.0);
    // The sum is 0.30000000000000004 and not 0.3, so a value written with too few digits fails the
    // exact comparison after the restart.
    store.setDouble("ra_speed", 0.1 + 0.2);
    // JSON has no number for NaN or the infinities, so these two rows need a form of their own in
    // the file.
    store.setDouble("nan_double", std::numeric_limits<double>::quiet_NaN());
    store.setDouble("neg_inf", -std::numeric_limits<double>::infinity());
    store.setString("profile_name", QStringLiteral("Ærøskøbing \"quoted\""));
    store.setString("empty", QString());
    store.setStringList("filters", {QStringLiteral("L"), QString(), QStringLiteral("Hα")});

    Preferences& again = prefs.reopen();
    EXPECT_EQ(again.getBool("flag").value, true);
    EXPECT_EQ(again.getInt("ccd_exposure").value, 9007199254740993LL);
    EXPECT_EQ(again.getDouble("whole_double").value, 1.0);
    EXPECT_EQ(again.typeOf("whole_double"), PreferenceType::Double);
    EXPECT_EQ(again.getDouble("ra_speed").value, 0.1 + 0.2);
    // NaN is unequal even to itself, so it cannot be compared with EXPECT_EQ like the others.
    EXPECT_TRUE(std::isnan(*again.getDouble("nan_double").value));
    EXPECT_EQ(again.getDouble("neg_inf").value, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(again.getString("profile_name").value, QStringLiteral("Ærøskøbing \"quoted\""));
    // Qt treats a null and an empty QString as equal, so this asks that the key still has a value,
    // not which of the two it is.
    EXPECT_EQ(again.getString("empty").value, QString());
    EXPECT_EQ(again.getStringList("filters").value, (QStringList{"L", "", "Hα"}));
    EXPECT_EQ(again.keys().size(), 9);
}

// Both numbers equal 1, so only the stored type tells them apart. A getter does not convert:
// asking for the other type sets wrongType, even where the number would fit.
TEST_F(PreferencesTest, WholeIntAndWholeDoubleStayDistinct) {
    Preferences& store = prefs.store();
    store.setInt("gain", 1);
    store.setDouble("scale", 1.0);
    Preferences& again = prefs.reopen();
    EXPECT_EQ(again.getInt("gain").value, 1);
    EXPECT_TRUE(again.getDouble("gain").wrongType);
    EXPECT_EQ(again.getDouble("scale").value, 1.0);
    EXPECT_TRUE(again.getInt("scale").wrongType);
}

// Three ways to read the same result: valueOr falls back to its argument, checked throws on a
// wrong type, and wrongType with found says what is stored. An absent key is no error, so checked
// returns nullopt for it.
TEST_F(PreferencesTest, ReadOfAnotherTypeIsVisibleAndAbsentKeyIsNot) {
    Preferences& store = prefs.store();
    store.setString("frameInterval", QStringLiteral("1000"));

    const auto wrong = store.getInt("frameInterval");
    EXPECT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.wrongType);
    EXPECT_EQ(wrong.found, PreferenceType::String);
    EXPECT_EQ(wrong.valueOr(1000), 1000);
    EXPECT_THROW(wrong.checked("frameInterval"), PreferenceTypeError);

    const auto absent = store.getInt("never_written");
    EXPECT_FALSE(absent.has_value());
    EXPECT_FALSE(absent.wrongType);
    EXPECT_EQ(absent.checked("never_written"), std::nullopt);
    EXPECT_EQ(store.typeOf("never_written"), PreferenceType::None);

    // EXPECT_THROW above looks only at the exception's type, so the call is repeated here to read
    // its message.
    try {
        (void)wrong.checked("frameInterval");
    } catch (const PreferenceTypeError& error) {
        EXPECT_STREQ(error.what(), "preference \"frameInterval\" holds a string, not a int");
    }
}

// Of the five calls three count: the first write, the change from int 5 to double 5.0, and the
// first removal.
TEST_F(PreferencesTest, ChangedFiresOnRealChangesAndRemovalOnly) {
    Preferences& store = prefs.store();
    QSignalSpy spy(&store, &Preferences::changed);
    store.setInt("a", 5);
    store.setInt("a", 5);      // same value
    store.setDouble("a", 5.0); // same number, other type: a change
    store.remove("a");
    store.remove("a"); // already gone
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_FALSE(store.contains("a"));
    EXPECT_FALSE(prefs.reopen().contains("a"));
}

TEST_F(PreferencesTest, ChangesInOneTurnAreWrittenOnALaterTurn) {
    Preferences& store = prefs.store();
    // The fifty calls only change the value in memory. The flush below then saves the last one,
    // 49, without the event loop having turned.
    for (int i = 0; i < 50; ++i) store.setInt("counter", i);
    // Nothing is written while the event loop has not turned.
    EXPECT_FALSE(QFile::exists(prefs.filePath()));
    store.flush();
    EXPECT_EQ(prefs.reopen().getInt("counter").value, 49);
}

TEST_F(PreferencesTest, CorruptFileIsKeptAsideAndLogged) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    // The text breaks off inside a key, so the JSON as a whole cannot be parsed and even the entry
    // "a" is lost.
    writeFile(path, "{\"version\": 1, \"values\": {\"a\": {\"type\": \"int\", \"va");
    Preferences& store = prefs.reopen();
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_TRUE(logContains("Preferences: the stored preferences are damaged"));
    EXPECT_EQ(readFile(path + ".corrupt"), QByteArray("{\"version\": 1, \"values\": {\"a\": {\"type\": \"int\", \"va"));

    store.setBool("fresh", true);
    store.flush();
    // The next save does not touch the kept copy.
    EXPECT_EQ(readFile(path + ".corrupt"), QByteArray("{\"version\": 1, \"values\": {\"a\": {\"type\": \"int\", \"va"));
    EXPECT_EQ(prefs.reopen().getBool("fresh").value, true);
}

TEST_F(PreferencesTest, UnreadableEntryIsSkippedAndTheOthersKept) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    // One entry names an unknown type and the other holds text that is no whole number. Each costs
    // only itself, and together they make the "2 settings" of the notice.
    writeFile(path, R"({"version": 1, "values": {
        "good": {"type": "double", "value": 2.5},
        "bad_tag": {"type": "complex", "value": 1},
        "bad_int": {"type": "int", "value": "12x"}}})");
    Preferences& store = prefs.reopen();
    EXPECT_EQ(store.getDouble("good").value, 2.5);
    EXPECT_EQ(store.keys(), QStringList{"good"});
    EXPECT_TRUE(logContains("skipped the unreadable entry \"bad_tag\""));
    EXPECT_TRUE(QFile::exists(path + ".corrupt"));
    EXPECT_EQ(store.takeDamageNotice().value_or(QString()).toStdString(),
              ("2 settings could not be read and were left out; a copy of the file is kept as " +
               QDir::toNativeSeparators(path + ".corrupt"))
                  .toStdString());
}

// One stored value that cannot be read, too large or of no known type, is set aside once: the
// rest is kept, one copy of the file as it was is made, the notice says what happened, and the
// file is written without it, so the next starts neither copy nor say it again. Where that write
// fails, the next starts read the same file and still make no second copy.
TEST_F(PreferencesTest, AnUnreadableValueIsSetAsideOnceOverThreeStarts) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    struct Row {
        const char* what;
        QByteArray entry;
        bool savesFail;
    };
    // Ten MiB of text, over the limit for one value, in an entry that is otherwise well formed.
    const QByteArray huge = R"({"type": "string", "value": ")" + QByteArray(10 * 1024 * 1024, 'x') + R"("})";
    const Row rows[] = {{"oversized", huge, false},
                        {"wrong type", R"({"type": "int", "value": true})", false},
                        {"oversized, saves failing", huge, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty folder. A copy left by the row before would already hold
        // the name ".corrupt", and the single copy expected below could not be told from it.
        for (const QString& name : QDir(prefs.folder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(prefs.folder()).filePath(name));
        const QByteArray original = R"({"version": 1, "values": {"city": {"type": "string", "value": "Bern"},
            "script_cache": )" + row.entry +
                                    "}}";
        writeFile(path, original);
        // A hook that returns false makes the save fail, so the unreadable entry stays in the file
        // for the next start.
        if (row.savesFail) Preferences::setWriteInterruptForTests([] { return false; });
        const QString notice = "One setting could not be read and was left out; a copy of the file is kept as " +
                               QDir::toNativeSeparators(path + ".corrupt");
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            Preferences& store = prefs.reopen();
            EXPECT_EQ(store.getString("city").value, QStringLiteral("Bern"));
            EXPECT_FALSE(store.contains("script_cache"));
            const std::optional<QString> said = store.takeDamageNotice();
            // After a save that worked, the second start reads a file without the bad entry and
            // has nothing to say. With failing saves each start meets the same entry again, so the
            // notice returns.
            if (start == 1 || row.savesFail)
                EXPECT_EQ(said.value_or(QString()).toStdString(), notice.toStdString());
            else
                EXPECT_EQ(said, std::nullopt) << "the value was dropped from the file";
            // The wildcard would also find numbered copies, so this proves that the repeated
            // starts made no second one.
            EXPECT_EQ(QDir(prefs.folder()).entryList({"preferences.json.corrupt*"}, QDir::Files),
                      QStringList{"preferences.json.corrupt"});
            EXPECT_EQ(readFile(path + ".corrupt"), original);
        }
        Preferences::setWriteInterruptForTests({});
    }
}

// However the file is damaged, every setting is lost with it: that is said once, with where the
// damaged file is kept, and a store read whole says nothing.
TEST_F(PreferencesTest, ADamagedFileIsSaidOnceNamingItsCopy) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    const QByteArray good = R"({"version": 1, "values": {"korvo_account_server_url": {"type": "string", "value": "x"}}})";
    struct Row {
        const char* what;
        QByteArray bytes;
    };
    // The last row is complete JSON in its outline, but the bytes FC FF are not valid UTF-8, which
    // is enough to lose the whole file.
    const Row rows[] = {{"garbage", QByteArray("\x13\x37 not a settings file at all")},
                        {"empty", QByteArray()},
                        {"truncated", good.left(good.size() / 2)},
                        {"not UTF-8", R"({"version": 1, "values": {"city": {"type": "string", "value": ")" +
                                          QByteArray("Z\xFC\xFFrich") + R"("}}})"}};
    // Copies pile up over the rows, as the folder is not cleared here: the first is ".corrupt",
    // the next ".corrupt.1", then ".corrupt.2" and ".corrupt.3". An earlier copy is not
    // overwritten.
    int copy = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(path, row.bytes);
        Preferences& store = prefs.reopen();
        EXPECT_TRUE(store.keys().isEmpty());
        const QString kept = path + (copy == 0 ? QStringLiteral(".corrupt") : QStringLiteral(".corrupt.%1").arg(copy));
        ++copy;
        EXPECT_EQ(readFile(kept), row.bytes) << "the damaged file is kept as it was";
        EXPECT_EQ(store.takeDamageNotice(),
                  "Your settings could not be read and were reset; the damaged file is kept as " +
                      QDir::toNativeSeparators(kept));
        // Taking the notice also clears it, so the second call on the same store finds none.
        EXPECT_EQ(store.takeDamageNotice(), std::nullopt) << "said once";
    }
    prefs.store().setString("korvo_account_server_url", QStringLiteral("https://accounts.example"));
    EXPECT_EQ(prefs.reopen().takeDamageNotice(), std::nullopt) << "the fresh file reads whole";
}

// A value far past any setting's size (a runaway list, a damaged file) is refused when read and
// named in the log; the rest is kept, the file as it was stays beside it, and the next save
// writes only what was kept.
TEST_F(PreferencesTest, AValuePastItsSizeIsRefusedWhenReadAndNotWrittenBack) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    const QString huge(10 * 1024 * 1024, QLatin1Char('x'));
    // Each string alone is within the limit, and only the two together exceed it, so the size of a
    // list is counted over all its strings.
    const QStringList hugeList(2, QString(Preferences::kMaxValueChars / 2 + 1, QLatin1Char('y')));
    {
        // Setting an oversized value is not refused: it reaches the file, which grows past 10 MiB.
        // The refusal comes with the reopen below.
        Preferences& store = prefs.store();
        store.setString("korvo_account_server_url", QStringLiteral("https://accounts.example"));
        store.setString("script_cache", huge);
        store.setStringList("filters", hugeList);
        // Exactly at the limit, and kept after the reopen, so the limit itself is still allowed.
        store.setString("at_the_limit", QString(Preferences::kMaxValueChars, QLatin1Char('z')));
        store.flush();
    }
    // Measured before the reopen, since the copy must match the file as it was then.
    const qint64 before = QFileInfo(path).size();
    ASSERT_GT(before, 10 * 1024 * 1024);

    Preferences& store = prefs.reopen();
    EXPECT_EQ(store.getString("korvo_account_server_url").value, QStringLiteral("https://accounts.example"));
    EXPECT_EQ(store.getString("at_the_limit").value->size(), Preferences::kMaxValueChars);
    EXPECT_FALSE(store.contains("script_cache"));
    EXPECT_FALSE(store.contains("filters"));
    EXPECT_TRUE(logContains(QStringLiteral("Preferences: refused the entry \"script_cache\": %1 characters, more than "
                                           "the %2 a value holds")
                                .arg(huge.size())
                                .arg(Preferences::kMaxValueChars)));
    EXPECT_TRUE(logContains(QStringLiteral("refused the entry \"filters\": %1 characters")
                                .arg(2 * (Preferences::kMaxValueChars / 2 + 1))));
    EXPECT_EQ(QFileInfo(path + ".corrupt").size(), before);
    EXPECT_TRUE(store.takeDamageNotice()->endsWith(QDir::toNativeSeparators(path + ".corrupt")));

    store.setBool("flag", true);
    store.flush();
    // The value at the limit is still in the file and takes kMaxValueChars by itself, so the bound
    // is twice that and not less.
    EXPECT_LT(QFileInfo(path).size(), Preferences::kMaxValueChars * 2) << "the refused values are not written back";
}

// The read started early runs off the caller's thread: the damaged file is already set aside when
// the first use comes, which finds the same store a read at first use gives.
TEST_F(PreferencesTest, AReadStartedEarlyIsTheStoreItsFirstUseFinds) {
    const QString path = QDir(prefs.folder()).filePath("preferences.json");
    writeFile(path, R"({"version": 1, "values": {
        "good": {"type": "double", "value": 2.5},
        "bad_tag": {"type": "complex", "value": 1}}})");
    Preferences::useFolderForTests(prefs.folder());
    Preferences::startLoading();
    // Waits for the early read before instance() is called. The copy found on the next line can
    // therefore come only from that read and not from the first use.
    testing_support::runTask(Preferences::ready());
    EXPECT_TRUE(QFile::exists(path + ".corrupt")) << "read before the first use";
    Preferences& store = Preferences::instance();
    EXPECT_EQ(store.keys(), QStringList{"good"});
    EXPECT_EQ(store.getDouble("good").value, 2.5);
    EXPECT_TRUE(logContains("Preferences: skipped the unreadable entry \"bad_tag\""));
    EXPECT_TRUE(store.takeDamageNotice().has_value());

    // Once the store exists a further start reads nothing again.
    Preferences::startLoading();
    testing_support::runTask(Preferences::ready());
    // The address is the same, so the second start did not replace the store that callers already
    // hold.
    EXPECT_EQ(&Preferences::instance(), &store);
}

TEST_F(PreferencesTest, InterruptedWriteLeavesTheGoodFileAndALaterWriteSucceeds) {
    Preferences& store = prefs.store();
    store.setString("profile_city", QStringLiteral("Zürich"));
    store.flush();
    const QByteArray good = readFile(prefs.filePath());

    // The failed save must leave the old bytes on disk and the new value in memory, so the store
    // is ahead of its file until a later save works.
    Preferences::setWriteInterruptForTests([] { return false; });
    store.setString("profile_city", QStringLiteral("Bern"));
    store.flush();
    EXPECT_EQ(readFile(prefs.filePath()), good);
    EXPECT_TRUE(logContains("Preferences: could not save: write interrupted"));
    EXPECT_EQ(store.getString("profile_city").value, QStringLiteral("Bern"));

    Preferences::setWriteInterruptForTests({});
    // Only the email is set here, yet the city must be Bern after the reopen: a save writes the
    // whole store, including what the failed one could not.
    store.setString("profile_email", QStringLiteral("a@b.c"));
    store.flush();
    Preferences& again = prefs.reopen();
    EXPECT_EQ(again.getString("profile_city").value, QStringLiteral("Bern"));
    EXPECT_EQ(again.getString("profile_email").value, QStringLiteral("a@b.c"));
}

// The process dies in the middle of a write: the previous file must still be read back whole, and
// a half-written temporary file next to it (where the system leaves one) is not taken for the store.
TEST_F(PreferencesTest, CrashMidWriteKeepsThePreviousFile) {
    Preferences& store = prefs.store();
    store.setInt("ccd_gain", 120);
    store.flush();
    const QByteArray good = readFile(prefs.filePath());

    // The block runs in a child process, so neither its hook nor the value 300 reaches the store
    // of this test. Exit code 7 proves that the child got as far as the write, and _Exit ends it
    // there without running destructors or exit handlers that could still save.
    EXPECT_EXIT(
        {
            Preferences::setWriteInterruptForTests([]() -> bool { std::_Exit(7); });
            Preferences::instance().setInt("ccd_gain", 300);
            Preferences::instance().flush();
        },
        ::testing::ExitedWithCode(7), "");

    EXPECT_EQ(readFile(prefs.filePath()), good);
    // Stands in for the leftover temporary file: half of the good content under the store's name
    // with a random-looking suffix. The reopen must read only the exact name, and so find 120 and
    // a single key.
    writeFile(prefs.filePath() + ".Xy12Zq", good.left(good.size() / 2));
    Preferences& again = prefs.reopen();
    EXPECT_EQ(again.getInt("ccd_gain").value, 120);
    EXPECT_EQ(again.keys(), QStringList{"ccd_gain"});
}

} // namespace
