// The source folders form layers, each built only on those below it (the README's "Layers").
// An include that runs up them is a climb the next change will make worse: this suite names it.

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// Lowest first. The folders of one entry stand side by side and include none of each other.
const QList<QStringList>& layers() {
    static const QList<QStringList> order{
        {QStringLiteral("host")},
        {QStringLiteral("platform")},
        {QStringLiteral("models")},
        {QStringLiteral("accounts")},
        {QStringLiteral("astronomy"), QStringLiteral("device"), QStringLiteral("catalogues")},
        {QStringLiteral("planner"), QStringLiteral("ssh"), QStringLiteral("dashboard"), QStringLiteral("focus"),
         QStringLiteral("browser")},
        {QStringLiteral("shell")},
        {QStringLiteral("maintenance"), QStringLiteral("pointing")},
        {QStringLiteral("camera_pane")},
        {QStringLiteral("widgets")},
        {QStringLiteral("charts")},
        {QStringLiteral("pane")},
        {QStringLiteral("pages")},
        {QStringLiteral("main")},
    };
    return order;
}

std::optional<int> layerOf(const QString& folder) {
    for (int i = 0; i < layers().size(); ++i)
        if (layers()[i].contains(folder)) return i;
    return std::nullopt;
}

// The includes of one file in folder that name a folder at its own layer or above it, as
// "folder/file.h". Includes of the file's own folder are its own business.
QStringList climbsIn(const QString& folder, const QString& text) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([a-z_]+)/([^"]+)")re"),
                                            QRegularExpression::MultilineOption);
    QStringList climbs;
    const std::optional<int> own = layerOf(folder);
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString target = m.captured(1);
        if (target == folder) continue;
        const std::optional<int> theirs = layerOf(target);
        if (own && theirs && *theirs >= *own) climbs << target + u'/' + m.captured(2);
    }
    return climbs;
}

} // namespace

TEST(SourceLayers, EveryFolderOfTheSourcesHasItsLayer) {
    const QDir src(testing_support::sourcePath(QStringLiteral("src")));
    ASSERT_TRUE(src.exists());
    for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(layerOf(folder).has_value()) << "src/" << folder.toStdString() << " is in no layer";
}

TEST(SourceLayers, NoIncludeRunsUpTheLayers) {
    const QDir src(testing_support::sourcePath(QStringLiteral("src")));
    int files = 0;
    QStringList climbs;
    for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator it(src.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            ++files;
            for (const QString& climb : climbsIn(folder, QString::fromUtf8(file.readAll())))
                climbs << src.relativeFilePath(file.fileName()) + QStringLiteral(" includes ") + climb;
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(climbs.isEmpty()) << climbs.join(u'\n').toStdString();
}

TEST(SourceLayers, AClimbIsToldApartFromAnIncludeBelow) {
    const QString text = QStringLiteral("#include \"planner/events_panel_model.h\"\n"
                                        "#include \"platform/debug_log.h\"\n"
                                        "  #  include \"camera_pane/camera_pane_controller.h\"\n"
                                        "#include \"planner/own.h\"\n"
                                        "#include \"device/vantrel_state.h\"\n"
                                        "#include <QString>\n");
    EXPECT_EQ(climbsIn(QStringLiteral("planner"), text),
              QStringList{QStringLiteral("camera_pane/camera_pane_controller.h")});
    // A folder of the same layer counts as a climb: side by side they would grow into a circle.
    EXPECT_EQ(climbsIn(QStringLiteral("astronomy"), text),
              (QStringList{QStringLiteral("planner/events_panel_model.h"), QStringLiteral("camera_pane/camera_pane_controller.h"),
                           QStringLiteral("planner/own.h"), QStringLiteral("device/vantrel_state.h")}));
}
