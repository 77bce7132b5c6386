// The script job's exchange text, its reading rules, its finishing time and ownership, and the
// device's step codes.

#include "models/script_job.h"
#include "platform/device_time_zone.h"

#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <chrono>
#include <limits>

namespace {

// Fixes the device's time zone, because jobs carry local starts: with another zone the same
// wall-clock time would give other epoch seconds, and the expected texts and ids would not match.
class ScriptJobTest : public testing::Test {
protected:
    void SetUp() override { DeviceTimeZone::set(QTimeZone(QByteArray("Europe/Berlin"))); }
    // The zone is shared state outside the fixture, so it is put back for the tests that run
    // afterwards.
    void TearDown() override { DeviceTimeZone::reset(); }

    // Malformed text gives an empty object here, not a failure. A typo in a row's JSON therefore
    // looks like an object without a job, which matters in rows that expect no job.
    static QJsonObject object(const char* text) { return QJsonDocument::fromJson(text).object(); }
};

// A job with every field set away from its default, so that a field lost in writing or reading
// shows up in the comparisons. The id is the start in microseconds, the same value that reading
// supplies when an object has no id.
ScriptJob andromedaJob() {
    ScriptJob job;
    job.id = QStringLiteral("1741982400000000");
    job.scheduled = DateTime::local(2025, 3, 14, 21, 0);
    job.targetName = QStringLiteral("M31");
    job.targetRa = 0.712;
    job.targetDec = 41.0;
    job.kind = QStringLiteral("dso");
    job.exposureKey = QStringLiteral("B");
    // The repeated l is deliberate: the queue keeps its order and its duplicates, and each entry
    // counts towards the total time.
    job.filters = {FilterSlot::l, FilterSlot::r, FilterSlot::l};
    job.exposeSeconds = 1500;
    job.shutterSeconds = 300;
    job.frameCount = 5;
    job.intervalSeconds = 2;
    job.astro = {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 3};
    // The quotes inside the name make the exchange text show its escaping.
    job.savedBy = QStringLiteral("Ann \"the\" observer");
    return job;
}

} // namespace

TEST_F(ScriptJobTest, TheExchangeTextIsByteExact) {
    // 21:00 in Berlin on 14 March 2025 is 20:00 UTC: 1741982400.
    EXPECT_EQ(andromedaJob().toJsonText(),
              QByteArray(R"({"id":"1741982400000000","scheduled":1741982400,"scheduledIso":"2025-03-14T21:00:00.000",)"
                         R"("targetName":"M31","targetRa":0.712,"targetDec":41.0,"kind":"dso","exposureKey":"B",)"
                         R"("filters":["l","r","l"],"exposeSeconds":1500,"shutterSeconds":300,"frameCount":5,)"
                         R"("intervalSeconds":2,"astro":[0,0,0,0,0,10,0,0,0,0,0,0,3],"savedBy":"Ann \"the\" observer"})"));

    // Absent coordinates are null; a UTC start keeps its Z; microseconds show when present; a start
    // before the epoch still drops its fraction toward zero.
    ScriptJob sparse;
    sparse.id = QStringLiteral("x");
    // The start lies 1.49975 s before the epoch. Dropping the fraction toward zero gives -1, where
    // rounding down would give -2.
    sparse.scheduled = DateTime::utc(1969, 12, 31, 23, 59, 58, 500, 250);
    sparse.targetName = QStringLiteral("Vega");
    EXPECT_EQ(sparse.toJsonText(),
              QByteArray(R"({"id":"x","scheduled":-1,"scheduledIso":"1969-12-31T23:59:58.500250Z","targetName":"Vega",)"
                         R"("targetRa":null,"targetDec":null,"kind":"unknown","exposureKey":"A","filters":[],)"
                         R"("exposeSeconds":0,"shutterSeconds":0,"frameCount":0,"intervalSeconds":0,)"
                         R"("astro":[0,0,0,0,0,0,0,0,0,0,0,0,0],"savedBy":""})"));

    EXPECT_EQ(ScriptJob::listToJsonText({}), "[]");
    // A list is the single texts joined by bare commas inside brackets, with no spaces or line
    // breaks.
    EXPECT_EQ(ScriptJob::listToJsonText({sparse, sparse}), "[" + sparse.toJsonText() + "," + sparse.toJsonText() + "]");
}

TEST_F(ScriptJobTest, AJobReadsBackAsWrittenSaveTheFractionOfASecondAndTheUtcReading) {
    const ScriptJob job = andromedaJob();
    // This equality holds because the start is a local time on a whole second. The next case
    // changes both properties.
    EXPECT_EQ(ScriptJob::fromJson(job.toJson()), job);

    ScriptJob utc = job;
    // The same instant as the local 21:00 start plus 750 ms, but marked as UTC. The written
    // seconds drop the 750 ms, while the written text would still carry it and the Z.
    utc.scheduled = DateTime::utc(2025, 3, 14, 20, 0, 0, 750);
    const std::optional<ScriptJob> back = ScriptJob::fromJson(utc.toJson());
    ASSERT_TRUE(back);
    // The value read back is local and still equals a UTC time, so equality compares the instant.
    // The UTC mark has to be checked separately, here and in the rows of the next test.
    EXPECT_EQ(back->scheduled, DateTime::utc(2025, 3, 14, 20, 0));
    EXPECT_FALSE(back->scheduled.isUtc()) << "the seconds take precedence over the text";
}

TEST_F(ScriptJobTest, ReadingFollowsItsRulesForEveryField) {
    // One object and the check for what it must become. The label goes into the failure trace,
    // since the loop runs the same lines for every row.
    struct Row {
        const char* what;
        const char* json;
        std::function<void(const ScriptJob&)> check;
    };
    // The reference start for the rows that name the time in different ways. 21:00 in Berlin,
    // 20:00Z and 1741982400 s are one instant, so a single value serves them all.
    const DateTime localNine = DateTime::local(2025, 3, 14, 21, 0);
    const std::vector<Row> rows{
        {"a local text start", R"({"scheduled":null,"scheduledIso":"2025-03-14T21:00:00.000","targetName":"M31"})",
         [&](const ScriptJob& j) {
             // A null in scheduled counts as absent, so scheduledIso is used. Its text has no Z
             // and is therefore read in the device's zone.
             EXPECT_EQ(j.scheduled, localNine);
             EXPECT_FALSE(j.scheduled.isUtc());
         }},
        {"a UTC text start", R"({"scheduledIso":"2025-03-14T20:00:00Z","targetName":"M31"})",
         [&](const ScriptJob& j) {
             EXPECT_EQ(j.scheduled, localNine);
             EXPECT_TRUE(j.scheduled.isUtc());
         }},
        {"a text in scheduled itself", R"({"scheduled":"2025-03-14T21:00","targetName":"M31"})",
         [&](const ScriptJob& j) { EXPECT_EQ(j.scheduled, localNine); }},
        {"seconds in scheduledIso, a real truncated", R"({"scheduledIso":1741982400.9,"targetName":"M31"})",
         [&](const ScriptJob& j) { EXPECT_EQ(j.scheduled, localNine); }},
        {"no id: the start's microseconds", R"({"scheduled":1741982400,"targetName":" M31 "})",
         [&](const ScriptJob& j) {
             // 1741982400 s times 1,000,000 gives the id. The name in this row also loses the
             // blanks around it.
             EXPECT_EQ(j.id, "1741982400000000");
             EXPECT_EQ(j.targetName, "M31");
         }},
        {"a numeric id and name as text", R"({"id":17,"scheduled":1741982400,"targetName":42})",
         [&](const ScriptJob& j) {
             EXPECT_EQ(j.id, "17");
             EXPECT_EQ(j.targetName, "42");
         }},
        {"filters: exact names only", R"({"scheduled":1,"targetName":"M31","filters":["l","R","x","b","l",3]})",
         [&](const ScriptJob& j) { EXPECT_EQ(j.filters, (QList<FilterSlot>{FilterSlot::l, FilterSlot::b, FilterSlot::l})); }},
        {"filters not an array", R"({"scheduled":1,"targetName":"M31","filters":"l"})",
         [&](const ScriptJob& j) { EXPECT_TRUE(j.filters.isEmpty()); }},
        {"astro padded, reals truncated, null as 0", R"({"scheduled":1,"targetName":"M31","astro":[5,2.9,null]})",
         [&](const ScriptJob& j) { EXPECT_EQ(j.astro, (QList<qint64>{5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})); }},
        {"astro cut to 13", R"({"scheduled":1,"targetName":"M31","astro":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]})",
         [&](const ScriptJob& j) { EXPECT_EQ(j.astro, (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})); }},
        {"defaults", R"({"scheduled":1,"targetName":"M31","targetRa":null,"astro":{}})",
         [&](const ScriptJob& j) {
             // The row gives targetRa as null and astro as an object. Neither is an error: the
             // null reads as an absent coordinate, and a value that is not an array leaves 13
             // zeros.
             EXPECT_EQ(j.kind, "unknown");
             EXPECT_EQ(j.exposureKey, "A");
             EXPECT_EQ(j.targetRa, std::nullopt);
             EXPECT_EQ(j.targetDec, std::nullopt);
             EXPECT_EQ(j.astro, QList<qint64>(13, 0));
             EXPECT_EQ(j.savedBy, "");
             EXPECT_EQ(j.exposeSeconds, 0);
         }},
        {"numbers truncated, negatives kept, any key text",
         R"({"scheduled":1,"targetName":"M31","exposeSeconds":-30,"frameCount":4.7,"exposureKey":"Z","savedBy":"  ann ","targetDec":-5})",
         [&](const ScriptJob& j) {
             // Reading keeps a negative exposure as it stands. It is the total time that treats it
             // as zero.
             EXPECT_EQ(j.exposeSeconds, -30);
             EXPECT_EQ(j.frameCount, 4);
             EXPECT_EQ(j.exposureKey, "Z");
             EXPECT_EQ(j.savedBy, "ann");
             EXPECT_EQ(j.targetDec, -5.0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QString error;
        // The error text is collected so that a refused row prints its reason instead of just
        // failing the assertion below.
        const std::optional<ScriptJob> job = ScriptJob::fromJson(object(row.json), &error);
        ASSERT_TRUE(job) << error.toStdString();
        row.check(*job);
    }

    // Two objects without an id and with the same start carry the same id.
    EXPECT_EQ(ScriptJob::fromJson(object(R"({"scheduled":5,"targetName":"a"})"))->id,
              ScriptJob::fromJson(object(R"({"scheduled":5,"targetName":"b"})"))->id);
}

TEST_F(ScriptJobTest, ObjectsWithoutAJobAreSkippedAndWrongTypesAreErrors) {
    // Each pair holds an object and the error it must give. An empty text means the object is
    // passed over quietly, as when the start or the name is missing or unusable. A number field of
    // the wrong type or out of range is an error that names the field.
    const std::vector<std::pair<const char*, const char*>> rows{
        // No job, no error.
        {R"({"targetName":"M31"})", ""},
        {R"({"scheduled":"tonight","targetName":"M31"})", ""},
        {R"({"scheduled":true,"targetName":"M31"})", ""},
        {R"({"scheduled":5,"targetName":"   "})", ""},
        {R"({"scheduled":5})", ""},
        // Errors.
        {R"({"scheduled":8640000000001,"targetName":"M31"})", "scheduled out of range: 8640000000001"},
        {R"({"scheduled":1e300,"targetName":"M31"})", "scheduled out of range: 1e+300"},
        {R"({"scheduledIso":-8640000000001,"targetName":"M31"})", "scheduledIso out of range: -8640000000001"},
        {R"({"scheduled":1,"targetName":"M31","targetRa":"0h42m"})", "targetRa is not a number"},
        {R"({"scheduled":1,"targetName":"M31","frameCount":"5"})", "frameCount is not a number"},
        {R"({"scheduled":1,"targetName":"M31","intervalSeconds":[1]})", "intervalSeconds is not a number"},
        {R"({"scheduled":1,"targetName":"M31","astro":[1,"2"]})", "astro holds something that is not a number"},
        {R"({"scheduled":1,"targetName":"M31","frameCount":1e19})", "frameCount out of range: 10000000000000000000.0"},
    };
    for (const auto& [json, expected] : rows) {
        SCOPED_TRACE(json);
        // The text is filled beforehand so that the rows without an error also prove that reading
        // clears what an earlier call left there.
        QString error = QStringLiteral("left over");
        EXPECT_FALSE(ScriptJob::fromJson(object(json), &error));
        EXPECT_EQ(error, QString::fromUtf8(expected));
    }
    // The largest start a time can hold still reads.
    EXPECT_TRUE(ScriptJob::fromJson(object(R"({"scheduled":8640000000000,"targetName":"M31"})")));
}

TEST_F(ScriptJobTest, FinishingTimeAndOwnership) {
    ScriptJob job;
    job.scheduled = DateTime::local(2025, 3, 14, 22, 0);
    // Seconds from the start to the finishing time. It captures the job by reference, so each call
    // sees the changes made since the last one.
    const auto after = [&job] { return std::chrono::duration_cast<std::chrono::seconds>(job.finishesAt() - job.scheduled).count(); };
    job.exposeSeconds = 600;
    EXPECT_EQ(job.totalSeconds(), 600);
    // 600 s for one assumed filter plus a fixed 300 s on top gives 900.
    EXPECT_EQ(after(), 900) << "an empty queue counts as one filter";
    job.filters = {FilterSlot::l, FilterSlot::r, FilterSlot::l};
    // Three queue entries of 600 s make 1800, and the 300 s are added once, not per filter: 2100.
    // The second l counts like any other entry.
    EXPECT_EQ(after(), 2100);
    job.exposeSeconds = 1500;
    EXPECT_EQ(job.totalSeconds(), 4500) << "1500 s for each of 3 filters";
    job.exposeSeconds = -30;
    // A negative exposure is held at zero rather than moving the finish before the start, so just
    // the fixed 300 s remain.
    EXPECT_EQ(job.totalSeconds(), 0);
    EXPECT_EQ(after(), 300);

    job.savedBy = QStringLiteral("obs1");
    // Owner names are compared without regard to case.
    EXPECT_TRUE(job.isOwnedBy(QStringLiteral("Obs1")));
    EXPECT_FALSE(job.isOwnedBy(QStringLiteral("obs2")));
    EXPECT_FALSE(job.isOwnedBy(QString()));
    job.savedBy.clear();
    EXPECT_FALSE(job.isOwnedBy(QStringLiteral("Obs1")));
    // Two empty names do not match: a job without an owner belongs to nobody, not to a user
    // without a name.
    EXPECT_FALSE(job.isOwnedBy(QString()));
}

TEST_F(ScriptJobTest, AJobLongerThanFourDaysIsRefusedWithALogLineAndItsArithmeticNeverOverflows) {
    struct Row {
        const char* json;
        bool read;
    };
    // The limit is 4 × 86400 = 345600 s and is itself allowed. It applies to the total: 172800 s
    // for two filters just fits, 172801 s makes 345602 and does not. With 5e18 s and two filters
    // the product would be 1e19, beyond the 64-bit maximum of about 9.22e18. Shutter and interval
    // are limited as well, even when the exposure is zero.
    const std::vector<Row> rows{
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":345600})", true},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":172800,"filters":["l","r"]})", true},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":172801,"filters":["l","r"]})", false},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":10000000000000})", false},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":5000000000000000000})", false},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":5000000000000000000,"filters":["l","r"]})", false},
        {R"({"scheduled":1,"targetName":"M31","exposeSeconds":-5000000000000000000,"filters":["l","r"]})", true},
        {R"({"scheduled":1,"targetName":"M31","shutterSeconds":10000000000000})", false},
        {R"({"scheduled":1,"targetName":"M31","intervalSeconds":5e18})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        // Starts each row with an empty log, so that the count below sees the lines of this row
        // and not those of earlier refusals.
        resetDebugLogForTests();
        QString error = QStringLiteral("left over");
        EXPECT_EQ(ScriptJob::fromJson(object(row.json), &error).has_value(), row.read);
        EXPECT_EQ(error, QString()) << "a refused job is skipped, not an error that ends the list";
        // A skipped job returns no error, so this one log line is the trace it leaves.
        EXPECT_EQ(loggedLines(QStringLiteral("Script: job ")).size(), row.read ? 0 : 1);
    }

    // A job made in memory with such figures saturates: it never counts as finished.
    ScriptJob job;
    job.scheduled = DateTime::local(2025, 3, 14, 22, 0);
    job.filters = {FilterSlot::l, FilterSlot::r, FilterSlot::l};
    // The three values go wrong in different ways if left unchecked. 1e13 s for three filters is
    // 3e13, which fits 64 bits but passes the latest time, 8.64e12 s. The other two already
    // overflow in the multiplication.
    for (const qint64 seconds : {qint64(10'000'000'000'000), qint64(5'000'000'000'000'000'000),
                                 std::numeric_limits<qint64>::max()}) {
        job.exposeSeconds = seconds;
        EXPECT_GT(job.totalSeconds(), 0) << seconds;
        // A sum that wrapped round would place the finish before the start, and the job would look
        // finished at once.
        EXPECT_GT(job.finishesAt(), job.scheduled) << seconds;
    }
}

// The device's list and the stored cache carry the target's place as JSON numbers.
TEST_F(ScriptJobTest, ATargetPlaceOffTheSkyIsDroppedWithALogLineAndTheJobKept) {
    // The place is a piece of JSON spliced into an otherwise valid object, and the line is the
    // exact log text expected for it.
    struct Row {
        const char* place;
        const char* line;
    };
    // Right ascension is in hours and ends at 24, declination in degrees and ends at 90 on either
    // side. Rows just past a bound, such as 24.000001 and -0.001, show that there is no tolerance.
    const Row rows[] = {
        {R"("targetRa":1e300,"targetDec":41)", "Script: targetRa of job 7 1e+300 refused"},
        {R"("targetRa":-1e300,"targetDec":41)", "Script: targetRa of job 7 -1e+300 refused"},
        {R"("targetRa":24.000001,"targetDec":41)", "Script: targetRa of job 7 24.000001 refused"},
        {R"("targetRa":-0.001,"targetDec":41)", "Script: targetRa of job 7 -0.001 refused"},
        {R"("targetRa":0.712,"targetDec":90.5)", "Script: targetDec of job 7 90.5 refused"},
        {R"("targetRa":0.712,"targetDec":-1.7976931348623157e308)",
         "Script: targetDec of job 7 -1.7976931348623157e+308 refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.place);
        resetDebugLogForTests();
        const QByteArray text = QByteArray(R"({"id":"7","scheduled":1,"targetName":"M31",)") + row.place + "}";
        const std::optional<ScriptJob> job = ScriptJob::fromJson(object(text.constData()));
        ASSERT_TRUE(job.has_value());
        // One bad coordinate removes both. In the 90.5 row the right ascension 0.712 is fine by
        // itself, yet it goes too, so a job has a whole place or none.
        EXPECT_FALSE(job->targetRa.has_value());
        EXPECT_FALSE(job->targetDec.has_value());
        EXPECT_EQ(loggedLines(QString::fromLatin1(row.line)).size(), 1);
    }
    // The edges that must survive: minus zero is not below zero and compares equal to 0.0, and -90
    // is the pole itself.
    const std::optional<ScriptJob> minusZero =
        ScriptJob::fromJson(object(R"({"id":"7","scheduled":1,"targetName":"M31","targetRa":-0.0,"targetDec":-90})"));
    ASSERT_TRUE(minusZero.has_value());
    EXPECT_EQ(minusZero->targetRa, 0.0);
    EXPECT_EQ(minusZero->targetDec, -90.0);
}

TEST(ScriptStepTest, CodesLabelsAndTheStrip) {
    EXPECT_EQ(scriptStepLabel(ScriptStep::idle), "Idle");
    QStringList strip;
    // The labels are joined in strip order, so a stage moved, added or renamed breaks the
    // comparison. Positions on the strip are counted from 1 in this order.
    for (ScriptStep step : scriptStripSteps()) strip << scriptStepLabel(step);
    EXPECT_EQ(strip, (QStringList{"Key", "Prep", "GoTo", "HFR", "ASTAP", "Guide", "Settle", "Capture", "Park"}));

    // A code without a stage of its own still has a label and a reach. 10 has finished and fills
    // all nine positions, 11 has failed and fills none. Unknown codes read "Run": 12, above the
    // known ones, fills the strip, while -1 leaves it empty.
    const std::vector<std::tuple<qint64, const char*, std::optional<ScriptStep>, int>> rows{
        // code, label, strip stage, positions reached
        {0, "Run", std::nullopt, 0},
        {1, "Key", ScriptStep::key, 1},
        {3, "GoTo", ScriptStep::gotoTarget, 3},
        {4, "HFR", ScriptStep::autofocus, 4},
        {5, "ASTAP", ScriptStep::astap, 5},
        {6, "Guide", ScriptStep::guiding, 6},
        {8, "Capture", ScriptStep::capture, 8},
        {9, "Park", ScriptStep::home, 9},
        {10, "Done", std::nullopt, 9},
        {11, "Failed", std::nullopt, 0},
        {12, "Run", std::nullopt, 9},
        {-1, "Run", std::nullopt, 0},
    };
    for (const auto& [code, label, step, reached] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ(scriptStepCodeLabel(code), QString::fromUtf8(label));
        EXPECT_EQ(scriptStepOfCode(code), step);
        int count = 0;
        bool prefix = true; // the reached positions are always the first ones
        for (int position = 1; position <= 9; ++position) {
            const bool on = scriptStripPositionReached(position, code);
            // Before a position is counted, count must equal the number of positions ahead of it.
            // If 1 and 3 were on but 2 off, count would be 1 at position 3 instead of 2, and the
            // gap would be caught even where the total is right.
            if (on && count != position - 1) prefix = false;
            count += on;
        }
        EXPECT_EQ(count, reached);
        EXPECT_TRUE(prefix);
    }
}
