// The source folders form layers, each built only on those below it (the README's "Layers").
// An include that runs up them is a climb the next change will make worse: this suite names it.
// So is a forward declaration of a class from above: it hides the same dependency from the includes.

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace {

// Lowest first. The places of one entry stand side by side and include none of each other. A place
// is a folder of src, or one of the folders beside it: the tests' peers, the simulator built on
// them, the tests themselves, and the benchmarks, which may use all of these.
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
        {QStringLiteral("tests/support")},
        {QStringLiteral("simulator")},
        {QStringLiteral("tests")},
        {QStringLiteral("bench")},
    };
    return order;
}

std::optional<int> layerOf(const QString& place) {
    for (int i = 0; i < layers().size(); ++i)
        if (layers()[i].contains(place)) return i;
    return std::nullopt;
}

// The place of a file given by its path from the top of the checkout; none for a file of no place
// (the top of src, tools).
std::optional<QString> placeOf(const QString& path) {
    const QStringList parts = path.split(u'/');
    if (parts.size() < 2) return std::nullopt;
    if (parts[0] == u"src") return parts.size() > 2 ? std::optional<QString>(parts[1]) : std::nullopt;
    if (parts[0] == u"tests")
        return parts.size() > 2 && parts[1] == u"support" ? QStringLiteral("tests/support") : parts[0];
    if (parts[0] == u"simulator" || parts[0] == u"bench") return parts[0];
    return std::nullopt;
}

// What the climbs are read against: which files exist, and which headers define each class.
struct Tree {
    std::function<bool(const QString&)> exists; // by path from the top of the checkout
    QHash<QString, QStringList> definitions;    // class name -> the headers that define it
};

// The folders every target searches for an include, as the build sets them up.
const QStringList& includeRoots() {
    static const QStringList roots{QStringLiteral("src"), QStringLiteral("tests"), QStringLiteral("simulator"),
                                   QStringLiteral("tests/acceptance")};
    return roots;
}

// The project's file an include names, by path from the top: a quoted one first beside the file,
// then in the include folders; an angle-bracket one in the include folders only. None for another
// library's header.
std::optional<QString> resolve(const QString& path, const QString& name, bool quoted, const Tree& tree) {
    QStringList candidates;
    if (quoted) candidates << QFileInfo(path).path() + u'/' + name;
    for (const QString& root : includeRoots())
        candidates << root + u'/' + name;
    for (const QString& candidate : candidates) {
        const QString clean = QDir::cleanPath(candidate);
        if (!clean.startsWith(QStringLiteral("../")) && tree.exists(clean)) return clean;
    }
    return std::nullopt;
}

// Whether a file in place may use one in target: below its own layer, or its own place.
bool climbs(const QString& place, const QString& target) {
    if (target == place) return false;
    const std::optional<int> own = layerOf(place);
    const std::optional<int> theirs = layerOf(target);
    return own && theirs && *theirs >= *own;
}

// The includes and forward declarations of one file that reach its own layer or above it, as the
// path included or "class Name (header)". Includes of the file's own place are its own business.
QStringList climbsIn(const QString& path, const QString& text, const Tree& tree) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re"),
                                            QRegularExpression::MultilineOption);
    // At the start of a line only: one indented declares a member class, defined with its own.
    static const QRegularExpression declaration(
        QStringLiteral(R"re(^(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(\w+)\s*;)re"),
        QRegularExpression::MultilineOption);
    const std::optional<QString> place = placeOf(path);
    if (!place) return {};
    QStringList found;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool quoted = m.capturedLength(1) > 0;
        const std::optional<QString> target = resolve(path, quoted ? m.captured(1) : m.captured(2), quoted, tree);
        if (!target) continue;
        const std::optional<QString> theirs = placeOf(*target);
        if (theirs && climbs(*place, *theirs)) found << *target;
    }
    for (auto it = declaration.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QStringList headers = tree.definitions.value(name);
        // A name some header of an allowed place defines may well be that one.
        const bool allowed = std::any_of(headers.begin(), headers.end(), [&](const QString& header) {
            const std::optional<QString> theirs = placeOf(header);
            return !theirs || !climbs(*place, *theirs);
        });
        if (!headers.isEmpty() && !allowed) found << QStringLiteral("class %1 (%2)").arg(name, headers.join(u", "));
    }
    return found;
}

// The class and struct definitions of one header.
QStringList definedIn(const QString& text) {
    static const QRegularExpression definition(
        QStringLiteral(
            R"re(^\s*(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(?:[A-Z_]+_EXPORT\s+)?(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{)re"),
        QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = definition.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

const QStringList& sourceFolders() {
    static const QStringList folders{QStringLiteral("src"), QStringLiteral("simulator"), QStringLiteral("bench"),
                                     QStringLiteral("tests")};
    return folders;
}

// Every C++ source of the checkout's places, by path from the top, with its text.
const QHash<QString, QString>& sources() {
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> read;
        const QDir top(testing_support::sourcePath(QString()));
        for (const QString& folder : sourceFolders()) {
            QDirIterator it(top.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    read.insert(top.relativeFilePath(file.fileName()), QString::fromUtf8(file.readAll()));
            }
        }
        return read;
    }();
    return files;
}

Tree checkout() {
    Tree tree;
    tree.exists = [](const QString& path) { return sources().contains(path); };
    for (auto it = sources().begin(); it != sources().end(); ++it)
        if (it.key().endsWith(QStringLiteral(".h")))
            for (const QString& name : definedIn(it.value()))
                tree.definitions[name] << it.key();
    return tree;
}

// A tree of the given files, for the fixtures.
Tree treeOf(const QStringList& files, const QHash<QString, QStringList>& definitions = {}) {
    const QSet<QString> paths(files.begin(), files.end());
    return Tree{[paths](const QString& path) { return paths.contains(path); }, definitions};
}

// The status line is the pane's: what it says is worded from the pane up. Below it, the router and
// these files that still raise their own words; the list only shrinks.
const QStringList& statusLineExceptions() {
    static const QStringList files{
        QStringLiteral("src/platform/display_snack_bar.h"),
        QStringLiteral("src/platform/display_snack_bar.cpp"),
    };
    return files;
}

// Whether a file of the given path words a message for the status line below the pane.
bool wordsTheStatusLineBelowThePane(const QString& path, const QString& text) {
    static const QRegularExpression use(
        QStringLiteral(R"re(\b(?:DisplaySnackBar|PanelStatusLine)\b|"platform/display_snack_bar\.h")re"));
    const std::optional<QString> place = placeOf(path);
    const std::optional<int> layer = place ? layerOf(*place) : std::nullopt;
    return layer && *layer < *layerOf(QStringLiteral("camera_pane")) && use.match(text).hasMatch();
}

} // namespace

TEST(SourceLayers, EveryFolderOfTheSourcesHasItsLayer) {
    const QDir src(testing_support::sourcePath(QStringLiteral("src")));
    ASSERT_TRUE(src.exists());
    for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(layerOf(folder).has_value()) << "src/" << folder.toStdString() << " is in no layer";
}

TEST(SourceLayers, NoIncludeOrDeclarationRunsUpTheLayers) {
    const Tree tree = checkout();
    QSet<QString> placesRead;
    QStringList found;
    for (auto it = sources().begin(); it != sources().end(); ++it) {
        if (const std::optional<QString> place = placeOf(it.key())) placesRead << *place;
        for (const QString& climb : climbsIn(it.key(), it.value(), tree))
            found << it.key() + QStringLiteral(" uses ") + climb;
    }
    EXPECT_GT(sources().size(), 300);
    for (const QString& place : {QStringLiteral("tests/support"), QStringLiteral("simulator"), QStringLiteral("tests"),
                                 QStringLiteral("bench"), QStringLiteral("device")})
        EXPECT_TRUE(placesRead.contains(place)) << place.toStdString();
    EXPECT_GT(tree.definitions.value(QStringLiteral("VantrelState")).size(), 0);
    found.sort();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(SourceLayers, AClimbIsToldApartFromAUseBelowInEveryForm) {
    const Tree tree = treeOf(
        {QStringLiteral("src/planner/events_panel_model.h"), QStringLiteral("src/planner/own.h"),
         QStringLiteral("src/platform/debug_log.h"), QStringLiteral("src/camera_pane/camera_pane_controller.h"),
         QStringLiteral("src/device/vantrel_state.h"), QStringLiteral("src/device/parts/part.h"),
         QStringLiteral("tests/support/fake_guider.h"), QStringLiteral("simulator/telescope_chat.h"),
         QStringLiteral("tests/device/fixture.h"), QStringLiteral("bench/turn_probe.h")},
        {{QStringLiteral("CameraPaneController"), {QStringLiteral("src/camera_pane/camera_pane_controller.h")}},
         {QStringLiteral("VantrelState"), {QStringLiteral("src/device/vantrel_state.h")}},
         {QStringLiteral("Hooks"),
          {QStringLiteral("src/camera_pane/camera_pane_controller.h"), QStringLiteral("src/platform/debug_log.h")}}});
    const struct {
        const char* file;
        const char* text;
        QStringList climbs;
    } cases[] = {
        {"src/planner/a.cpp",
         "#include \"planner/events_panel_model.h\"\n#include \"platform/debug_log.h\"\n"
         "  #  include \"camera_pane/camera_pane_controller.h\"\n#include <QString>\n",
         {"src/camera_pane/camera_pane_controller.h"}},
        // A folder of the same layer counts as a climb: side by side they would grow into a circle.
        {"src/astronomy/a.cpp",
         "#include \"device/vantrel_state.h\"\n#include \"planner/own.h\"\n",
         {"src/device/vantrel_state.h", "src/planner/own.h"}},
        // Relative paths, up and down, and the project's own headers in angle brackets.
        {"src/device/parts/part.cpp",
         "#include \"../../camera_pane/camera_pane_controller.h\"\n#include \"../vantrel_state.h\"\n"
         "#include \"part.h\"\n",
         {"src/camera_pane/camera_pane_controller.h"}},
        {"src/device/a.cpp",
         "#include <camera_pane/camera_pane_controller.h>\n#include <gtest/gtest.h>\n#include <QString>\n",
         {"src/camera_pane/camera_pane_controller.h"}},
        // A forward declaration of a class from above; a name also defined below may be that one.
        {"src/device/a.h",
         "class CameraPaneController;\nstruct VantrelState;\nclass QWidget;\nstruct Hooks;\n"
         "friend class CameraPaneController;\nclass Own {\n    struct CameraPaneController;\n"
         "template <typename T>\nclass CameraPaneController;\n",
         {"class CameraPaneController (src/camera_pane/camera_pane_controller.h)",
          "class CameraPaneController (src/camera_pane/camera_pane_controller.h)"}},
        {"src/pane/a.h", "class CameraPaneController;\nclass VantrelState;\n", {}},
        // src never uses the folders beside it; they use src and each other in their order.
        {"src/main/a.cpp",
         "#include \"support/fake_guider.h\"\n#include \"telescope_chat.h\"\n#include \"../../bench/turn_probe.h\"\n",
         {"tests/support/fake_guider.h", "simulator/telescope_chat.h", "bench/turn_probe.h"}},
        {"simulator/a.cpp",
         "#include \"support/fake_guider.h\"\n#include \"camera_pane/camera_pane_controller.h\"\n"
         "#include \"device/fixture.h\"\n",
         {"tests/device/fixture.h"}},
        {"tests/support/a.h",
         "#include \"telescope_chat.h\"\n#include \"device/vantrel_state.h\"\n",
         {"simulator/telescope_chat.h"}},
        {"tests/ui/a.cpp",
         "#include \"../device/fixture.h\"\n#include \"telescope_chat.h\"\n#include \"../../bench/turn_probe.h\"\n",
         {"bench/turn_probe.h"}},
        {"bench/a.cpp",
         "#include \"../tests/support/fake_guider.h\"\n#include \"device/fixture.h\"\n#include \"turn_probe.h\"\n",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(climbsIn(QString::fromUtf8(c.file), QString::fromUtf8(c.text), tree), c.climbs) << c.file;
}

TEST(SourceLayers, OnlyThePaneAndAboveWordTheStatusLine) {
    const struct {
        const char* file;
        const char* text;
        bool below;
    } cases[] = {
        {"src/device/a.cpp", "DisplaySnackBar::show(QStringLiteral(\"Guide star lost\"));", true},
        {"src/pointing/a.h", "#include \"platform/display_snack_bar.h\"\n", true},
        {"src/shell/a.h", "PanelStatusLine _status;", true},
        {"src/device/a.cpp", "DeviceNotices::instance().raise(notice);", false},
        {"src/camera_pane/a.cpp", "DisplaySnackBar::show(text);", false},
        {"tests/device/a.cpp", "DisplaySnackBar::bind(this, handler);", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsTheStatusLineBelowThePane(QString::fromUtf8(c.file), QString::fromUtf8(c.text)), c.below)
            << c.file << ": " << c.text;

    QStringList found;
    QStringList stale = statusLineExceptions();
    for (auto it = sources().begin(); it != sources().end(); ++it) {
        if (!wordsTheStatusLineBelowThePane(it.key(), it.value())) continue;
        if (!stale.removeOne(it.key())) found << it.key();
    }
    found.sort();
    EXPECT_TRUE(found.isEmpty()) << "raise an event for the pane to word instead:\n" << found.join(u'\n').toStdString();
    EXPECT_TRUE(stale.isEmpty()) << "no longer words the status line, off the list:\n"
                                 << stale.join(u'\n').toStdString();
}
