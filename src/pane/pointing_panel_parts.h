#pragma once

#include "platform/page_storage.h"
#include "pointing/panel_message.h"
#include "widgets/panel_controls.h"

#include <QColor>
#include <QListWidget>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLayout;

// Shared building blocks of the home, scan and polar-alignment panels.

// A symbol drawn from the font, centred in the icon's square.
PanelIcon pointingGlyphIcon(const QString& glyph);
QColor pointingToneColor(PanelHeaderTone tone);
QColor pointingNeutralColor();
// Deletes everything the layout holds, widgets included.
void clearPointingLayout(QLayout* layout);
// The dark box of the given height that each pointing panel is drawn in, named for its tests.
void setUpPointingPanelBox(QWidget* view, const QString& objectName, int height);

// A 36 px list row: a label at the left, one in the middle and one at the right; the middle one
// alone is centred when the sides are empty.
QWidget* pointingListRow(const QString& left, const QString& middle, const QString& right, bool highlighted,
                         QWidget* parent);

// A list whose rows run an action on a click or on Enter, and whose scroll position is kept under
// a key in the pane's storage (none: not kept).
class PointingList : public QListWidget {
public:
    // Actions run queued on context, which must outlive them.
    PointingList(QString scrollKey, std::shared_ptr<PageStorage> storage, QObject* context, QWidget* parent);
    ~PointingList() override;
    void addRow(QWidget* row, std::function<void()> onActivate);
    // Call once all rows are in.
    void restoreScroll();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runItem(QListWidgetItem* item);

    QString _scrollKey;
    std::shared_ptr<PageStorage> _storage;
    QObject* _context;
};
