/*
 * Turns lists held by the browser state into scrolling views, or into a notice or spinner when
 * there is nothing to list. A build method supplies a row source, which is a count, one look and a
 * function that makes row i; the model wraps it and the delegate asks the model for a row at each
 * paint. Some sources hold finished rows, while the star and deep sky lists make each row on
 * request. A tap runs the row's handler, which changes the state and so leads to a new screen.
 * Scroll positions are kept in the state under a key for each list.
 */
#include "pane/sky_browser_panel.h"

#include "astronomy/sky_list.h"
#include "browser/sky_browser_formats.h"
#include "pane/object_portrait_view.h"
#include "pane/sky_browser_parts.h"
#include "platform/formats.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <array>

// The list screens: their rows, drawn and laid out in batches as they scroll into view.

namespace {

// With 250 rows the view lays out 100, then 100, then the last 50, returning to the event loop in
// between.
constexpr int kSkyBrowserRowBatch = 100;

class SkyBrowserSpinner : public QWidget {
public:
    explicit SkyBrowserSpinner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spinner"));
        setMinimumSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSkyBrowserSpinner(p, QRectF(rect()).center(), 20);
    }
};

// The rows of a list screen, built by the delegate only as they come into view.
class SkyBrowserRowModel : public QAbstractListModel {
public:
    // The source is fixed for the life of the model, so no reset or insert signals are needed:
    // changed data arrives with a new list and a new model.
    SkyBrowserRowModel(SkyBrowserRowSource rows, QObject* parent) : QAbstractListModel(parent), _rows(std::move(rows)) {}
    // A flat list has no children, so a valid parent must report zero rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : _rows.count; }
    // Serves text to the view and to assistive tools; painting goes through row() instead. Other
    // roles are turned away before rowAt is called, so that a request for a font or a colour does
    // not build a whole row.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _rows.count) return {};
        const bool description = role == Qt::AccessibleDescriptionRole;
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && !description) return {};
        const SkyBrowserRow row = _rows.rowAt(index.row());
        // The description carries what is drawn at the right end of the row: the right-hand text
        // of a bordered row, otherwise the live trailing text if there is one, or the fixed one.
        if (description) {
            if (row.look == SkyBrowserRow::Look::bordered) return row.right;
            return row.liveTrailing ? row.liveTrailing() : row.trailing;
        }
        return row.look == SkyBrowserRow::Look::bordered ? row.centre : row.title;
    }
    // Makes a new row on each call and does not check the range. Sources made by
    // SkyBrowserRowSource::of answer a bad index with an empty row, but the star and deep sky
    // sources index their list directly, so i must lie below the count.
    SkyBrowserRow row(int i) const { return _rows.rowAt(i); }
    // One look stands for the whole list, which lets the delegate give a height without building
    // the row.
    SkyBrowserRow::Look look() const { return _rows.look; }

private:
    SkyBrowserRowSource _rows;
};

// Draws a whole row by hand in one of two layouts: three texts side by side for a bordered row, or
// a title over a subtitle with a trailing text for the others. sizeHint and paint must use the
// same gaps, or the box would no longer fill the space reserved for it.
class SkyBrowserRowDelegate : public QStyledItemDelegate {
public:
    SkyBrowserRowDelegate(const SkyBrowserRowModel* model, QObject* parent)
        : QStyledItemDelegate(parent), _model(model) {}

    static int gapAbove(int row) { return row == 0 ? 8 : 4; }
    static int heightOf(SkyBrowserRow::Look look) { return look == SkyBrowserRow::Look::bordered ? 36 : 44; }

    // The height is the gap above, the box and 4 below: a bordered row takes 4 + 36 + 4 = 44
    // pixels, or 48 as the first row, and the other looks take 52, or 56 as the first.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {100, gapAbove(index.row()) + heightOf(_model->look()) + 4};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const SkyBrowserRow row = _model->row(index.row());
        // Takes the gaps off again, so a 44 pixel bordered item leaves a 36 pixel box. Each box in
        // a list has the same size, the first included, which is what lets the frame pixmaps be
        // shared.
        const QRect box = option.rect.adjusted(0, gapAbove(index.row()), -1, -4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool hovered = option.state & QStyle::State_MouseOver;
        p->drawPixmap(box.topLeft(), frame(box.size(), focused, hovered, p->device()->devicePixelRatio()));
        QFont font = option.font;
        font.setPixelSize(13);
        QFont small = option.font;
        small.setPixelSize(11);
        const QFontMetrics fm(font);
        const QFontMetrics sm(small);
        if (row.look == SkyBrowserRow::Look::bordered) {
            p->setFont(small);
            p->setPen(kSkyBrowserGrey);
            p->drawText(QRect(box.left() + 8, box.top(), 60, box.height()), Qt::AlignLeft | Qt::AlignVCenter, row.left);
            p->drawText(QRect(box.right() - 68, box.top(), 60, box.height()), Qt::AlignRight | Qt::AlignVCenter, row.right);
            p->setFont(font);
            p->setPen(Qt::white);
            // Each side gives up 68 pixels, an 8 pixel margin and the 60 pixel side text, so a box
            // 300 wide leaves 164 for the centre. Longer text is elided and does not run into the
            // sides.
            const QRect middle(box.left() + 68, box.top(), box.width() - 136, box.height());
            p->drawText(middle, Qt::AlignCenter, fm.elidedText(row.centre, Qt::ElideRight, middle.width()));
        } else {
            // The live text is read here at paint time, so repainting the viewport is enough to
            // bring a new value.
            const QString trailing = row.liveTrailing ? row.liveTrailing() : row.trailing;
            // The trailing text is measured first and the title gets what remains. A trailing text
            // 50 pixels wide reserves 62, which leaves 218 of a 300 pixel box; one of 30 would
            // need only 42 and is raised to 48.
            const int trailingWidth = std::max(48, fm.horizontalAdvance(trailing) + 12);
            const QRect text(box.left() + 10, box.top() + 4, box.width() - 20 - trailingWidth, box.height() - 8);
            p->setFont(font);
            p->setPen(Qt::white);
            p->drawText(QRect(text.left(), text.top(), text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(row.title, Qt::ElideRight, text.width()));
            p->setFont(small);
            p->setPen(kSkyBrowserGrey);
            p->drawText(QRect(text.left(), text.top() + 18, text.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(row.subtitle, Qt::ElideRight, text.width()));
            p->setFont(font);
            // This literal must stay equal to the word skyBrowserAltitudeText returns, or objects
            // under the horizon would lose their grey.
            p->setPen(trailing == QLatin1String("Below") ? kSkyBrowserGrey : Qt::white);
            p->drawText(QRect(box.right() - trailingWidth - 8, box.top(), trailingWidth, box.height()),
                        Qt::AlignRight | Qt::AlignVCenter, trailing);
        }
        p->restore();
    }

private:
    // The rounded frame of a row, drawn once for each size and state and then reused: stroking the
    // antialiased outline cost more than the rest of the row.
    const QPixmap& frame(QSize size, bool focused, bool hovered, qreal pixelRatio) const {
        // Pixmaps of another size or pixel ratio cannot be reused, so all four go at once when the
        // list is resized or moves to a screen with a different scale.
        if (size != _frameSize || pixelRatio != _framePixelRatio) {
            _frames = {};
            _frameSize = size;
            _framePixelRatio = pixelRatio;
        }
        // The index runs from 0 for a plain row through 1 for hovered and 2 for focused to 3 for
        // both. Slots are filled on first use.
        QPixmap& frame = _frames[int(focused) * 2 + int(hovered)];
        if (frame.isNull()) {
            // The pixmap is sized in device pixels but painted in logical ones: a 300 by 36 box at
            // ratio 2 gets 600 by 72 pixels. The transparent fill is needed because a new pixmap
            // starts with undefined content.
            frame = QPixmap(size * pixelRatio);
            frame.setDevicePixelRatio(pixelRatio);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(focused ? QColor(255, 255, 255, 170) : kSkyBrowserOutline, focused ? 1.5 : 1));
            painter.setBrush(hovered ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 6));
            // The half pixel inset puts a one pixel outline squarely on the pixel grid; on the
            // bare edge, half of it would fall outside the pixmap.
            painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        return frame;
    }

    // Not owned: the model and the delegate are both children of the list view.
    const SkyBrowserRowModel* _model;
    // The cache is mutable because paint is const. A starting ratio of 0 matches no real device,
    // so the first paint always sets the size.
    mutable std::array<QPixmap, 4> _frames;
    mutable QSize _frameSize;
    mutable qreal _framePixelRatio = 0;
};

// Star and deep sky lists add the kind or catalogue to their key, so each keeps its own scroll
// position. A screen without a key gets an empty string, for which _screenWithList stores no
// position.
QString skyBrowserListKey(SkyBrowserScreen screen, const SkyBrowserState& state) {
    switch (screen) {
    case SkyBrowserScreen::starKindList: return QStringLiteral("home_star_kind_list");
    case SkyBrowserScreen::catalogueList: return QStringLiteral("home_dso_catalogue_list");
    case SkyBrowserScreen::constellationList: return QStringLiteral("home_constellation_list");
    case SkyBrowserScreen::starsList: return QStringLiteral("home_stars_list_") + skyBrowserStarKindName(state.starKind());
    case SkyBrowserScreen::dsoList: return QStringLiteral("home_dso_list_") + dsoCatalogueName(state.selectedCatalogue());
    default: return {};
    }
}

} // namespace

// Count and look are read before the rows are moved into the function. The look comes from the
// first row, so all rows should share it: row heights follow the source's look, while the drawing
// follows each row's own.
SkyBrowserRowSource SkyBrowserRowSource::of(SkyBrowserRows rows) {
    SkyBrowserRowSource source;
    source.count = int(rows.size());
    if (!rows.isEmpty()) source.look = rows.first().look;
    source.rowAt = [rows = std::move(rows)](int i) { return rows.value(i); };
    return source;
}

// Puts the optional header over a list view that owns its model and delegate. It also sets _list,
// which _refreshLive uses to repaint the rows, so a caller replacing a screen clears that pointer
// before it builds the next one.
QWidget* SkyBrowserPanel::_screenWithList(QWidget* header, const QString& key, SkyBrowserRowSource rows) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) column->addWidget(header);
    auto* list = new QListView(body);
    list->setObjectName(QStringLiteral("skyBrowserList"));
    list->setFrameShape(QFrame::NoFrame);
    // Uniform sizes would apply one row's height to the whole list, but the first row is 4 pixels
    // taller than the others.
    list->setUniformItemSizes(false);
    // A long list is laid out a batch a turn after the rows on screen, not all in the turn that
    // shows it.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(kSkyBrowserRowBatch);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // setModel and setItemDelegate do not take ownership, so the list is made the parent of both.
    auto* model = new SkyBrowserRowModel(std::move(rows), list);
    list->setModel(model);
    list->setItemDelegate(new SkyBrowserRowDelegate(model, list));
    auto activate = [model](const QModelIndex& index) {
        if (!index.isValid()) return;
        // The handler is copied out of the temporary row, which is gone by the time it is called.
        const std::function<void()> tap = model->row(index.row()).onTap;
        // The tap may rebuild the panel; this list is deleted only later.
        if (tap) tap();
    };
    connect(list, &QListView::clicked, list, activate);
    connect(list, &QListView::activated, list, activate);
    column->addWidget(list, 1);
    if (!key.isEmpty()) {
        // The offset is read before the connections are made, since valueChanged overwrites the
        // stored one as soon as the bar moves.
        const int offset = _state->scrollOffset(key);
        SkyBrowserState* s = _state.get();
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [s, key](int v) { s->setScrollOffset(key, v); });
        // Batches make the range grow step by step, so the saved offset is applied once it fits.
        // With 44 pixel rows in a 400 pixel viewport, 100 rows reach about 4004: an offset of 6000
        // waits for the second batch, which reaches about 8404. A bar that has already left 0 is
        // not moved, and an offset past the end of a shortened list is ignored.
        connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, list, [list, offset](int, int max) {
            if (offset > 0 && offset <= max && list->verticalScrollBar()->value() == 0) list->verticalScrollBar()->setValue(offset);
        });
    }
    _list = list;
    return body;
}

QWidget* SkyBrowserPanel::_screenWithNotice(QWidget* header, const QString& text) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (header) column->addWidget(header);
    QLabel* notice = skyBrowserLabel(text, 13, kSkyBrowserDim);
    notice->setObjectName(QStringLiteral("skyBrowserNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    column->addWidget(notice, 1);
    return body;
}

QWidget* SkyBrowserPanel::_screenWithSpinner(QWidget* header) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (header) column->addWidget(header);
    column->addWidget(new SkyBrowserSpinner(body), 1, Qt::AlignCenter);
    return body;
}

QWidget* SkyBrowserPanel::_buildCatalogueList() {
    SkyBrowserState* s = _state.get();
    SkyBrowserRows rows;
    for (DsoCatalogue catalogue : listedDsoCatalogues()) {
        SkyBrowserRow row;
        row.look = SkyBrowserRow::Look::kind;
        row.title = dsoCatalogueLabel(catalogue);
        row.subtitle = dsoCatalogueDescription(catalogue);
        // A catalogue that is still loading shows dots and not a number; a finished one for which
        // the state has no count shows "0 up".
        row.trailing = s->isCatalogueLoading(catalogue)
                           ? QStringLiteral("...")
                           : QString::number(s->visibleDsoCount(catalogue).value_or(0)) + QStringLiteral(" up");
        row.onTap = [s, catalogue] { s->openDsoList(catalogue); };
        rows << row;
    }
    return _screenWithList(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("Deep Sky catalogues")),
                           skyBrowserListKey(SkyBrowserScreen::catalogueList, *s), SkyBrowserRowSource::of(rows));
}

QWidget* SkyBrowserPanel::_buildDsoList() {
    SkyBrowserState* s = _state.get();
    const QString label = dsoCatalogueLabel(s->selectedCatalogue());
    auto back = [s] { s->openCatalogueList(); };
    // Loading is tested before emptiness, so that a catalogue still on its way is not reported as
    // having nothing up.
    if (s->isCatalogueLoading(s->selectedCatalogue())) return _screenWithSpinner(nullptr);
    if (s->visibleDso().isEmpty())
        return _screenWithNotice(_buildListHeader(back, label + QStringLiteral(" up now")),
                                 QStringLiteral("No ") + label + QStringLiteral(" objects within ±6h of LST"));
    // The source keeps its own copy of the list, so the count and the indexed entries agree even
    // if the state's list changes while this view is alive. The hour angle is worked out whenever
    // a row is asked for, so it follows the time at each repaint.
    const QList<DsoCatalogueEntry> entries = s->visibleDso();
    SkyBrowserRowSource rows{int(entries.size()), SkyBrowserRow::Look::bordered, [s, entries](int i) {
                                 const DsoCatalogueEntry& entry = entries[i];
                                 const double ha = s->hourAngleOffset(entry.ra(), entry.dec());
                                 return SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha),
                                                      entry.id() + kSkyBrowserDot + entry.name().value_or(entry.type()),
                                                      skyListHaLabel(ha), {}, {}, {}, {},
                                                      [s, entry] { s->selectDso(entry); }};
                             }};
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 up now (%2)").arg(label).arg(rows.count)),
                           skyBrowserListKey(SkyBrowserScreen::dsoList, *s), rows);
}

QWidget* SkyBrowserPanel::_buildStarKindList() {
    SkyBrowserState* s = _state.get();
    SkyBrowserRows rows;
    for (SkyBrowserStarKind kind : kSkyBrowserStarKinds) {
        SkyBrowserRow row;
        row.look = SkyBrowserRow::Look::kind;
        row.title = skyBrowserStarKindLabel(kind);
        row.subtitle = skyBrowserStarKindDescription(kind);
        // One loading flag covers the star kinds together, unlike the catalogues, which are tested
        // one by one.
        row.trailing = s->loadingStars() ? QStringLiteral("...")
                                         : QString::number(s->visibleStarKindCount(kind)) + QStringLiteral(" up");
        row.onTap = [s, kind] { s->openStarsList(kind); };
        rows << row;
    }
    return _screenWithList(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("Stars")),
                           skyBrowserListKey(SkyBrowserScreen::starKindList, *s), SkyBrowserRowSource::of(rows));
}

QWidget* SkyBrowserPanel::_buildStarsList() {
    SkyBrowserState* s = _state.get();
    if (s->loadingStars()) return _screenWithSpinner(nullptr);
    const QString label = skyBrowserStarKindLabel(s->starKind());
    auto back = [s] { s->openStarKindList(); };
    if (s->visibleStars().isEmpty())
        return _screenWithNotice(_buildListHeader(back, label + QStringLiteral(" up now")),
                                 QStringLiteral("No ") + label.toLower() + QStringLiteral(" within ±6h of LST"));
    // As in the deep sky list, the copy keeps count and entries in step, and the rows are made on
    // request.
    const QList<BrightStar> stars = s->visibleStars();
    SkyBrowserRowSource rows{int(stars.size()), SkyBrowserRow::Look::bordered, [s, stars](int i) {
                                 const BrightStar& star = stars[i];
                                 const double ha = s->hourAngleOffset(star.ra(), star.dec());
                                 return SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha),
                                                      star.displayName() + kSkyBrowserDot + QStringLiteral("mag ") +
                                                          toFixed(star.mag(), 2),
                                                      skyListHaLabel(ha), {}, {}, {}, {}, [s, star] { s->selectStar(star); }};
                             }};
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 up now (%2)").arg(label).arg(rows.count)),
                           skyBrowserListKey(SkyBrowserScreen::starsList, *s), rows);
}

QWidget* SkyBrowserPanel::_buildConstellationList() {
    SkyBrowserState* s = _state.get();
    // The constellations wait for the same loading flag as the stars.
    if (s->loadingStars()) return _screenWithSpinner(nullptr);
    auto back = [s] { s->backToSelection(); };
    if (s->visibleConstellations().isEmpty())
        return _screenWithNotice(_buildListHeader(back, QStringLiteral("Constellations up now")),
                                 QStringLiteral("No constellations within ±6h of LST"));
    SkyBrowserRows rows;
    for (const QString& name : s->visibleConstellations()) {
        // A constellation without a known centre stays in the list, with its hour angle taken from
        // a default centre. These rows are finished here, so the side and hour angle they show
        // stand until the next rebuild.
        const SkyBrowserConstellationCentre centre = s->constellationCentre(name).value_or(SkyBrowserConstellationCentre{});
        const double ha = s->hourAngleOffset(centre.ra, centre.dec);
        rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), name, skyListHaLabel(ha), {}, {}, {}, {},
                              [s, name] { s->openConstellationDetail(name); }};
    }
    return _screenWithList(_buildListHeader(back, QStringLiteral("Constellations up now (%1)").arg(rows.size())),
                           skyBrowserListKey(SkyBrowserScreen::constellationList, *s), SkyBrowserRowSource::of(rows));
}

// Serves both kinds from the one smallBodies() list. The flag selects only the wording and the
// scroll key, so the state must already hold the matching kind. Loading comes before an error and
// an error before an empty list, and each of these keeps the header with its way back.
QWidget* SkyBrowserPanel::_buildSmallBodyList(bool comets) {
    SkyBrowserState* s = _state.get();
    const QString title = comets ? QStringLiteral("Comets up now") : QStringLiteral("Asteroids up now");
    auto back = [s] { s->backToSelection(); };
    if (s->loadingSmallBodies()) return _screenWithSpinner(_buildListHeader(back, title));
    if (s->smallBodyError()) return _screenWithNotice(_buildListHeader(back, title), *s->smallBodyError());
    if (s->smallBodies().isEmpty())
        return _screenWithNotice(_buildListHeader(back, title), comets ? QStringLiteral("No comets within ±6h of LST")
                                                                       : QStringLiteral("No asteroids within ±6h of LST"));
    SkyBrowserRows rows;
    for (const SmallBody& body : s->smallBodies()) {
        const double ha = s->hourAngleOffset(body.raHours, body.decDeg);
        // A body without a magnitude shows its name alone; with 7.4 the text ends in "mag 7.4".
        const QString text = body.mag ? body.name + QStringLiteral("  ·  mag ") + toFixed(*body.mag, 1) : body.name;
        rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), text, skyListHaLabel(ha), {}, {}, {}, {},
                              [s, body] { s->selectSmallBody(body); }};
    }
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 (%2)").arg(title).arg(rows.size())),
                           comets ? QStringLiteral("home_comet_list") : QStringLiteral("home_asteroid_list"),
                           SkyBrowserRowSource::of(rows));
}
