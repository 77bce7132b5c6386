/*
 * Tables of typed coordinates are run through the right ascension and declination parsers, each
 * row pairing a text with its expected value or a refusal. A shared helper takes the parser as a
 * function pointer, so both use the same checks; a last test feeds non-finite numbers to both and
 * to the sexagesimal reader directly.
 */
#include "astronomy/sky_coord_parse.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Row {
    const char* text;
    // Hours or degrees, depending on the parser; nullopt means the text must be refused.
    std::optional<double> value;
};

void expectRows(std::optional<double> (*parse)(const QString&), std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        const std::optional<double> got = parse(QString::fromUtf8(row.text));
        if (!row.value) {
            EXPECT_EQ(got, std::nullopt) << row.text;
        } else {
            // A fatal failure leaves this helper before the empty result is dereferenced, so the
            // remaining rows are skipped.
            ASSERT_TRUE(got) << row.text;
            EXPECT_NEAR(*got, *row.value, 1e-12) << row.text;
        }
    }
}

} // namespace

TEST(SkyCoordParse, RightAscensions) {
    const double orion = 5 + 34 / 60.0 + 32 / 3600.0;
    // A lone number may be hours or degrees: 24 wraps as hours to 0, while 83.633 and -30 are
    // divided by 15, giving -2 h and so 22 for the latter. Past a full circle it is hours again:
    // 361 - 15 * 24 = 1.
    expectRows(SkyCoordParse::raHours, {
                                           {"05:34:32", orion},
                                           {"5h34m32s", orion},
                                           {"5 34 32", orion},
                                           {"  05:34:32.5 ", orion + 0.5 / 3600},
                                           {"83.633", 83.633 / 15},
                                           {"24", 0.0},
                                           {"360", 0.0},
                                           {"361", 1.0},
                                           {"-1", 23.0},
                                           {"-30", 22.0},
                                           {"12,5", 12.5},
                                           {"1.2e1", 12.0},
                                           {"12:30:15:10", std::nullopt},
                                           {"", std::nullopt},
                                           {"12deg", std::nullopt},
                                           {"abc", std::nullopt},
                                       });
}

TEST(SkyCoordParse, Declinations) {
    const double d = 22 + 52 / 3600.0;
    // The sign must survive a zero first field, and a signed later field is added as it stands: 22
    // - 30/60 = 21.5. Fields count by position, not by mark, so 22'30" is 22.5 degrees.
    expectRows(SkyCoordParse::decDegrees, {
                                              {"+22 00 52", d},
                                              {"−22°00′52″", -d},
                                              {"–22d00m52s", -d},
                                              {"-0:30", -0.5},
                                              {"22 -30", 21.5},
                                              {"90", 90.0},
                                              {"-90", -90.0},
                                              {"90.0001", std::nullopt},
                                              {"22'30\"", 22.5},
                                          });
}

// The number reader accepted "nan" and "inf"; a not-a-number slipped past every range check.
TEST(SkyCoordParse, NonFiniteNumbersAreRefused) {
    // 1e999 overflows a double, and the two-field texts put the bad number after a valid first
    // one.
    for (const char* text : {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "12:nan", "5 inf"}) {
        EXPECT_EQ(SkyCoordParse::raHours(QString(text)), std::nullopt) << text;
        EXPECT_EQ(SkyCoordParse::decDegrees(QString(text)), std::nullopt) << text;
        EXPECT_EQ(SkyCoordParse::_sexagesimal(QString(text)), std::nullopt) << text;
    }
}
