#include "pane/info_views.h"

#include "platform/assets.h"
#include "platform/debug_log.h"

#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

const QString kInfoViewStyle = QStringLiteral(
    "QTextBrowser { color: rgba(255,255,255,0.87); background: #141418; border: 1px solid transparent;"
    " border-radius: 8px; padding: 6px; }"
    "QTextBrowser:focus { border: 1px solid palette(highlight); }");

// A read-only text that takes keyboard focus, so arrows and Page Up/Down scroll it.
QTextBrowser* infoViewText(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* text = new QTextBrowser(owner);
    text->setOpenExternalLinks(false);
    text->setOpenLinks(false);
    text->setFocusPolicy(Qt::StrongFocus);
    text->setStyleSheet(kInfoViewStyle);
    layout->addWidget(text);
    return text;
}

// An asset's text; a missing one is logged and shown as such rather than leaving a blank panel.
QString infoViewAsset(const QString& path) {
    if (std::optional<QString> text = AssetReader::readText(path)) return *text;
    addDebugMessage(QStringLiteral("Info panel: %1 is missing").arg(path));
    return QStringLiteral("(%1 is missing from this build)").arg(path);
}

// The catalogue credits are wrapped near 100 columns by the tool that writes them: a line that
// carries on a wrapped one joins it, so the panel wraps at its own width; list entries stay apart.
QString unwrapCreditLines(const QString& text) {
    static const QRegularExpression entry(QStringLiteral("^\\s*(M\\d+|Arp \\d+):"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool carriesOn = i > 0 && lines[i - 1].size() >= 85 && !line.trimmed().isEmpty() &&
                               !entry.match(line).hasMatch();
        if (i > 0) out += carriesOn ? QStringLiteral(" ") : QStringLiteral("\n");
        out += carriesOn ? line.trimmed() : line;
    }
    return out;
}

} // namespace

SettingsView::SettingsView(QWidget* parent) : QWidget(parent), _text(infoViewText(this)) {
    setObjectName(QStringLiteral("SettingsView"));
    const QString about = QStringLiteral("Korvo %1\n\nOperates the Korvo telescope and plans the observing night.\n\n")
                              .arg(QStringLiteral(KORVO_VERSION));
    _text->setPlainText(about + infoViewAsset(QStringLiteral("assets/credits/data_sources.txt")) + QStringLiteral("\n\n") +
                        unwrapCreditLines(infoViewAsset(QStringLiteral("assets/credits/catalogue_credits.txt"))));
}

HandbookView::HandbookView(QWidget* parent) : QWidget(parent), _text(infoViewText(this)) {
    setObjectName(QStringLiteral("HandbookView"));
    _text->setMarkdown(infoViewAsset(QStringLiteral("assets/handbook/handbook.md")));
}
