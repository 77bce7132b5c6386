/*
 * Checks how catalogue bodies and their tracks are read from JSON, and how a position is worked
 * out between the samples of a track. Missing fields fall back to defaults, whereas fields of a
 * wrong type or with impossible times throw. Positions and magnitudes set directly on a body go
 * through a separate check that refuses the body or just drops the magnitude. All cases work on
 * plain values and share no state.
 */
#include "models/small_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Text that does not parse gives an empty object, which reads as a body with defaults rather than
// failing.
QJsonObject parse(const char* text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

TEST(SmallBody, FromJsonDefaultsAndTextForms) {
    const SmallBody full = SmallBody::fromJson(parse(
        R"({"id":"433","name":"Eros","kind":"asteroid","type":"NEA","designation":"1898 DQ","mag":9,"ra_hours":3.5,"dec_deg":-12})"));
    EXPECT_EQ(full.name, "Eros");
    EXPECT_EQ(full.type, "NEA");
    EXPECT_EQ(full.designation, "1898 DQ");
    EXPECT_EQ(full.mag, 9.0);
    EXPECT_EQ(full.raHours, 3.5);
    EXPECT_EQ(full.decDeg, -12.0);

    // A numeric id becomes text and also serves as the name when none is given. Missing
    // coordinates read as 0, but a missing magnitude stays absent.
    const SmallBody bare = SmallBody::fromJson(parse(R"({"id":1036})"));
    EXPECT_EQ(bare.id, "1036");
    EXPECT_EQ(bare.name, "1036");
    EXPECT_EQ(bare.kind, "asteroid");
    EXPECT_FALSE(bare.type);
    EXPECT_FALSE(bare.mag);
    EXPECT_EQ(bare.raHours, 0.0);
    EXPECT_TRUE(SmallBody::fromJson({}).name.isEmpty());
    EXPECT_EQ(SmallBody::fromJson(parse(R"({"id":2.5,"name":null})")).name, "2.5");

    // These objects have no id, which is allowed, so the throw comes from the one wrong type in
    // each. Digits in quotes are not converted: "9" is no magnitude.
    for (const char* bad : {R"({"type":5})", R"({"designation":true})", R"({"mag":"9"})", R"({"ra_hours":"3h"})",
                            R"({"dec_deg":[1]})"})
        EXPECT_THROW(SmallBody::fromJson(parse(bad)), SmallBodyFormatError) << bad;
}

TEST(SmallBody, KindFlags) {
    SmallBody body;
    body.kind = "comet";
    EXPECT_TRUE(body.isComet());
    // Kinds are matched with exact case, unlike the typed PGC queries below.
    body.kind = "Comet";
    EXPECT_FALSE(body.isComet());
    body.kind = "PGC";
    EXPECT_TRUE(body.isPgc());
}

TEST(SmallBody, PgcQueries) {
    struct Case {
        const char* text;
        std::optional<qint64> number;
        bool prefixOnly;
    };
    // A query is a number, a bare prefix still waiting for one, or neither. Case, outer blanks and
    // a separator such as - or # do not matter. Eight digits are accepted and nine are not; zero
    // and split digits give neither result.
    const Case cases[] = {
        {"PGC 2557", 2557, false}, {"pgc2557", 2557, false},       {"LEDA-2557", 2557, false},
        {"leda # 2557", 2557, false}, {"  PGC 12345678 ", 12345678, false}, {"PGC 0", std::nullopt, false},
        {"PGC 123456789", std::nullopt, false}, {"PGC", std::nullopt, true}, {"leda -", std::nullopt, true},
        {"pgc#", std::nullopt, true}, {"M 31", std::nullopt, false}, {"PGC 25 57", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SmallBody::parsePgcQuery(c.text), c.number) << c.text;
        EXPECT_EQ(SmallBody::isPgcPrefix(c.text), c.prefixOnly) << c.text;
    }
}

TEST(SmallBodyEphemeris, FromJsonFallbacks) {
    // The text among the samples is passed over, while a sample object lacking a coordinate throws
    // further down. The time 1000.9 loses its fraction. With no t0 or step given, both come from
    // the samples: 1000, and 1360 - 1000 = 360.
    const SmallBodyEphemeris eph = SmallBodyEphemeris::fromJson(
        parse(R"({"id":"12P","samples":[{"t":1000.9,"ra":1,"dec":2},"skip",{"t":1360,"ra":1.1,"dec":2.5}]})"));
    EXPECT_EQ(eph.name, "12P");
    EXPECT_EQ(eph.kind, "asteroid");
    ASSERT_EQ(eph.samples.size(), 2);
    EXPECT_EQ(eph.samples[0].t, 1000);
    EXPECT_EQ(eph.t0, 1000);
    EXPECT_EQ(eph.stepSec, 360);
    const SmallBodyEphemeris given = SmallBodyEphemeris::fromJson(parse(R"({"t0":5.7,"step_sec":60.2})"));
    EXPECT_EQ(given.t0, 5);
    EXPECT_EQ(given.stepSec, 60);
    EXPECT_EQ(SmallBodyEphemeris::fromJson({}).t0, 0);
    EXPECT_THROW(SmallBodyEphemeris::fromJson(parse(R"({"samples":[{"t":1,"ra":2}]})")), SmallBodyFormatError);
    EXPECT_THROW(SmallBodyEphemeris::fromJson(parse(R"({"samples":[{"t":"1","ra":2,"dec":3}]})")),
                 SmallBodyFormatError);
}

TEST(SmallBodyEphemeris, InterpolatesTheShortWayRound) {
    // The first two samples lie on either side of 0 h. Their plain difference is -23.8 h, the
    // short way +0.2 h, so halfway at 1180 the result is 23.9 + 0.1 = 24, which is 0 h.
    SmallBodyEphemeris eph;
    eph.samples = {{1000, 23.9, 10.0}, {1360, 0.1, 11.0}, {1720, 0.3, 13.0}};
    struct Case {
        qint64 t;
        qint64 expectedT;
        double ra, dec;
    };
    // Times outside the track are not extrapolated: they return the nearest end sample, and t
    // tells the caller which time it really belongs to.
    const Case cases[] = {
        {500, 1000, 23.9, 10.0},   // before the track: the first sample with its own time
        {1000, 1000, 23.9, 10.0},
        {1180, 1180, 0.0, 10.5},   // across 0 h, not through 12 h
        {1090, 1090, 23.95, 10.25},
        {1540, 1540, 0.2, 12.0},
        {9999, 1720, 0.3, 13.0},
    };
    for (const Case& c : cases) {
        const auto s = eph.atUnixSeconds(c.t);
        ASSERT_TRUE(s) << c.t;
        EXPECT_EQ(s->t, c.expectedT) << c.t;
        // Both values are moved into -12 to 12 h before comparing. Otherwise a rounding error that
        // gives 23.999999 for an expected 0 would count as almost 24 h off.
        EXPECT_NEAR(std::fmod(s->raHours + 12.0, 24.0) - 12.0, std::fmod(c.ra + 12.0, 24.0) - 12.0, 1e-12) << c.t;
        EXPECT_GE(s->raHours, 0.0);
        EXPECT_LT(s->raHours, 24.0);
        EXPECT_NEAR(s->decDeg, c.dec, 1e-12) << c.t;
    }
    // 1180.999 s is cut to 1180, not rounded up.
    EXPECT_EQ(eph.at(DateTime::fromMillisecondsSinceEpoch(1180999, true))->t, 1180);
    EXPECT_FALSE(SmallBodyEphemeris{}.at(DateTime::nowUtc()));
    // Samples with the same time do not divide by zero.
    SmallBodyEphemeris twin;
    twin.samples = {{0, 1.0, 1.0}, {100, 2.0, 2.0}, {100, 3.0, 3.0}, {200, 4.0, 4.0}};
    EXPECT_NEAR(twin.atUnixSeconds(50)->raHours, 1.5, 1e-12);
}

TEST(SmallBodyEphemeris, SampleTimesFarApartAreRefusedRatherThanOverflowingTheInterpolation) {
    // From -9e18 to 9e18 is 1.8e19 s, more than 64 bits hold, although each time fits by itself.
    // The limit is therefore on the single time: 8.65e12 s is already refused, 8.64e12 is not.
    for (const char* bad : {R"({"samples":[{"t":-9e18,"ra":1,"dec":2},{"t":9e18,"ra":2,"dec":3}]})",
                            R"({"samples":[{"t":9.3e18,"ra":1,"dec":2}]})", R"({"t0":-9.3e18})",
                            R"({"step_sec":1e300})", R"({"samples":[{"t":8.65e12,"ra":1,"dec":2}]})"})
        EXPECT_THROW(SmallBodyEphemeris::fromJson(parse(bad)), SmallBodyFormatError) << bad;

    // The widest track the date range allows still interpolates.
    const SmallBodyEphemeris wide = SmallBodyEphemeris::fromJson(
        parse(R"({"samples":[{"t":-8.64e12,"ra":1,"dec":0},{"t":8.64e12,"ra":1,"dec":10}]})"));
    ASSERT_EQ(wide.samples.size(), 2);
    // Zero is the middle of the span of 1.728e13 s, so the declination is halfway from 0 to 10.
    EXPECT_NEAR(wide.atUnixSeconds(0)->decDeg, 5.0, 1e-9);
}

TEST(SmallBody, APositionOffTheSkyIsRefusedAndAMagnitudeOffItsScaleDropped) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double ra, dec;
        std::optional<double> mag;
        bool kept;
        bool magKept;
    };
    // The bounds themselves, 24 h and -90 degrees, are kept. NaN needs its own rows because it
    // compares false with everything, so a test for "too large" or "too small" would let it pass.
    const Row rows[] = {
        {1e300, 0, std::nullopt, false, false},
        {-1e300, 0, std::nullopt, false, false},
        {inf, 0, std::nullopt, false, false},
        {-inf, 0, std::nullopt, false, false},
        {nan, 0, std::nullopt, false, false},
        {24.000001, 0, std::nullopt, false, false},
        {0, 90.000001, std::nullopt, false, false},
        {0, nan, std::nullopt, false, false},
        {-0.0, -0.0, -0.0, true, true},
        {24, -90, 40, true, true},
        {1, 1, inf, true, false},
        {1, 1, nan, true, false},
        {1, 1, -30.1, true, false},
    };
    for (const Row& row : rows) {
        SmallBody body;
        body.id = QStringLiteral("x");
        body.raHours = row.ra;
        body.decDeg = row.dec;
        body.mag = row.mag;
        const std::optional<SmallBody> checked = SmallBody::checked(body);
        EXPECT_EQ(checked.has_value(), row.kept) << row.ra << " " << row.dec;
        // A refused body has no magnitude to look at, so magKept counts just in the rows that are
        // kept.
        if (checked) {
            EXPECT_EQ(checked->mag.has_value(), row.magKept) << row.mag.value_or(0);
        }
    }
}
