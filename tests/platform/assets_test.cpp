#include "platform/assets.h"
#include "platform/debug_log.h"

#include <gtest/gtest.h>

namespace {

TEST(AssetsTest, AssetPathsMapToResourcesAndEscapesAreRefused) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"assets/database/messier.json", QStringLiteral(":/assets/database/messier.json")},
        {"assets/messier/M31.png", QStringLiteral(":/assets/messier/M31.png")},
        {"assets/database/./sub/../ngc.csv", QStringLiteral(":/assets/database/ngc.csv")},
        {"assets/../secrets.txt", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {":/assets/database/messier.json", std::nullopt},
        {"database/messier.json", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(AssetReader::resourcePath(QString::fromUtf8(path)), expected) << path;
    }
}

TEST(AssetsTest, ReadsABuiltInAssetAsBytesAndText) {
    const QString path = QStringLiteral("assets/database/asset_fixture.txt");
    EXPECT_TRUE(AssetReader::exists(path));
    EXPECT_EQ(AssetReader::readBytes(path), QByteArray("Korvo asset fixture\nline two: \xc3\xa4\xc3\xb6\xc3\xbc\n"));
    EXPECT_EQ(AssetReader::readText(path), QStringLiteral("Korvo asset fixture\nline two: äöü\n"));
}

TEST(AssetsTest, MissingAssetGivesNothingAndALogLine) {
    resetDebugLogForTests();
    EXPECT_FALSE(AssetReader::exists(QStringLiteral("assets/messier/M999.png")));
    EXPECT_EQ(AssetReader::readBytes(QStringLiteral("assets/messier/M999.png")), std::nullopt);
    EXPECT_EQ(AssetReader::readText(QStringLiteral("../outside.txt")), std::nullopt);
    const QStringList log = *debugMessages().value();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("AssetReader: missing asset assets/messier/M999.png"));
    EXPECT_EQ(log[1], QStringLiteral("AssetReader: not an asset path: ../outside.txt"));
}

} // namespace
