/*
 * Checks how files built into the program are looked up: which relative paths become resource
 * paths, whether bytes and text read back equal the source tree's files, and what a failed read
 * leaves behind. Expected contents are read from the source tree at run time, so no copy of them
 * is kept here. The debug log is shared state, so the test that counts its lines resets it first.
 */
#include "platform/assets.h"
#include "platform/debug_log.h"
#include "support/build_paths.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(AssetsTest, AssetPathsMapToResourcesAndEscapesAreRefused) {
    // A path is judged after its dot segments are resolved: assets/database/./sub/../ngc.csv still
    // lies under assets and is accepted, while assets/../secrets.txt begins with assets but
    // resolves to secrets.txt and is refused.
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

QByteArray sourceFile(const QString& relativePath) {
    QFile file(testing_support::sourcePath(relativePath));
    // A file that cannot be opened gives empty bytes, so callers must rule out an empty result
    // before comparing with it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The built-in copies are the files the source tree ships, byte for byte.
TEST(AssetsTest, ReadsShippedAssetsAsBytesAndText) {
    for (const char* path : {"assets/messier/M31.png", "assets/database/star_kinds.json"}) {
        const QString asset = QString::fromUtf8(path);
        const QByteArray expected = sourceFile(asset);
        ASSERT_FALSE(expected.isEmpty()) << path;
        EXPECT_TRUE(AssetReader::exists(asset)) << path;
        EXPECT_EQ(AssetReader::readBytes(asset), expected) << path;
    }
    EXPECT_TRUE(AssetReader::readBytes(QStringLiteral("assets/messier/M31.png"))->startsWith("\x89PNG"));
    EXPECT_EQ(AssetReader::readText(QStringLiteral("assets/database/star_kinds.json")),
              QString::fromUtf8(sourceFile(QStringLiteral("assets/database/star_kinds.json"))));
}

TEST(AssetsTest, MissingAssetGivesNothingAndALogLine) {
    resetDebugLogForTests();
    EXPECT_FALSE(AssetReader::exists(QStringLiteral("assets/messier/M999.png")));
    EXPECT_EQ(AssetReader::readBytes(QStringLiteral("assets/messier/M999.png")), std::nullopt);
    EXPECT_EQ(AssetReader::readText(QStringLiteral("../outside.txt")), std::nullopt);
    const QStringList log = *debugMessages().value();
    // Three calls leave two lines: the M999 path is logged once although it is both probed and
    // read.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("AssetReader: missing asset assets/messier/M999.png"));
    EXPECT_EQ(log[1], QStringLiteral("AssetReader: not an asset path: ../outside.txt"));
}

} // namespace
