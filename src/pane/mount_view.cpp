/*
 * Draws the dashboard panel: four rows of tiles that scroll sideways, or in their place a picker
 * for one camera setting. Showing the panel and each changed signal of the dashboard run
 * MountView::rebuild, which hands fresh tiles to the rows and opens, replaces or removes the
 * picker. Taps go the other way, from a tile through its row's callback to onTap, and picks go to
 * applyCamValue; both change the dashboard and not the widgets. Places are computed by hand in
 * layoutBody, layoutTiles and buildPicker, without Qt layouts.
 */
#include "pane/mount_view.h"

#include "charts/dashboard_painters.h"
#include "dashboard/cam_value_list.h"
#include "device/vantrel_state.h"
#include "widgets/colour_opacity.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMountViewPadding = 10;
constexpr int kMountViewHeaderHeight = 20;
constexpr int kMountViewCaptionWidth = 14;
// The gaps below the first, second and third row; the fourth has none after it.
constexpr int kMountViewRowGaps[3] = {8, 6, 6};
const QColor kMountViewBackground(0x14, 0x14, 0x18);

QFont mountViewFont(const QWidget* w, double points, QFont::Weight weight = QFont::Normal) {
    QFont font = w->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Text scaled down (never up) to fit the box.
void drawFittedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
                    int flags = Qt::AlignCenter) {
    p.save();
    p.setFont(font);
    p.setPen(colour);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text), h = metrics.height();
    // The tests for zero keep an empty text from dividing by zero. A text 80 wide in a box 40 wide
    // gives 0.5, and one that fits keeps 1.
    const double scale = std::min({1.0, w > 0 ? box.width() / w : 1.0, h > 0 ? box.height() / h : 1.0});
    p.translate(box.center());
    p.scale(scale, scale);
    // The box is enlarged by the inverse of the scale, so that once scaled it covers the original
    // box and the alignment flags act on its real edges. At 0.5 a box of 40 by 20 becomes 80 by 40
    // here.
    const QRectF local(-box.width() / 2 / scale, -box.height() / 2 / scale, box.width() / scale, box.height() / scale);
    p.drawText(local, flags, text);
    p.restore();
}

// A caption turned a quarter turn counter-clockwise, reading upwards, centred in its column.
void drawUpwardText(QPainter& p, const QRectF& column, const QString& text, const QFont& font, const QColor& colour) {
    p.save();
    p.setFont(font);
    p.setPen(colour);
    // After the turn the x axis runs up the column, so the column's height becomes the text's
    // width, both for shortening it and for the rectangle it is drawn in.
    p.translate(column.center());
    p.rotate(-90);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, column.height());
    p.drawText(QRectF(-column.height() / 2, -column.width() / 2, column.height(), column.width()), Qt::AlignCenter,
               shown);
    p.restore();
}

// The highlight border and fill of a chosen tile or option, else the plain inactive border.
void paintMountViewBox(QPainter& p, const QRectF& box, bool highlighted) {
    if (highlighted) {
        QColor fill = kDashHighlight;
        fill.setAlpha(34);
        p.setPen(QPen(kDashHighlight, 1.5));
        p.setBrush(fill);
    } else {
        p.setPen(QPen(dashRoleColour(DashRole::inactive), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, 8, 8);
}

} // namespace

// ---- tile -----------------------------------------------------------------------------------

DashTileView::DashTileView(QWidget* parent) : QAbstractButton(parent), _ringAnimation(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::StrongFocus);
    _ringAnimation->setDuration(500);
    _ringAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step only moves _ring and repaints; the tile's text and colours are not
    // animated.
    connect(_ringAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _ring = v.toDouble();
        update();
    });
}

// Takes over the new tile at once and lets only the ring glide towards its new fraction. It is
// called for every refresh, also with unchanged values, so it must not disturb a ring that is
// already on its way.
void DashTileView::setTile(const DashTile& tile) {
    // A missing fraction counts as 0 for the ring; shownFraction still reports it as missing.
    const double target = std::clamp(tile.fraction.value_or(0.0), 0.0, 1.0);
    // The first tile sets the ring directly, so a new view does not sweep up from zero.
    if (!_shown) {
        _ring = target;
        _shown = true;
    } else if (std::fabs(target - _ring) > 1e-9 && (_ringAnimation->state() != QAbstractAnimation::Running ||
                                                    _ringAnimation->endValue().toDouble() != target)) {
        // Reached when the target is new, not when a running animation already heads there. On the
        // way from 0.2 to 0.8 another 0.8 changes nothing, while 0.5 starts a fresh run from
        // wherever the ring is now, so it does not jump.
        _ringAnimation->stop();
        _ringAnimation->setStartValue(_ring);
        _ringAnimation->setEndValue(target);
        _ringAnimation->start();
    }
    _tile = tile;
    setAccessibleName(tile.label + QStringLiteral(" ") + tile.text);
    // The hand appears for just those tiles that MountView::onTap reacts to.
    setCursor(tile.detail || tile.camField ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Gives the ring's present, possibly half-way position and not the tile's own fraction; none when
// the tile has no value.
std::optional<double> DashTileView::shownFraction() const {
    if (!_tile.fraction) return std::nullopt;
    return _ring;
}

void DashTileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_tile.opacity);
    // Inset by half of the thickest border, 1.5, so that its outer half is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    paintMountViewBox(p, box, _tile.highlighted);
    if (hasFocus()) {
        p.setPen(QPen(whiteAt(70), 1, Qt::DotLine));
        // paintMountViewBox leaves its brush set; without this line the focus frame would lay the
        // highlight's fill over the tile a second time.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
    }
    QFont label = mountViewFont(this, 9);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    drawUpwardText(p, QRectF(box.left(), box.top(), 12, box.height()), _tile.label, label,
                   _tile.highlighted ? kDashHighlight : whiteAt(54));
    // The label takes the left 12 units, and 2 stay free on the other sides. A box of 100 by 50
    // leaves 86 by 46 for the content.
    const QRectF content(box.left() + 12, box.top() + 2, box.width() - 14, box.height() - 4);
    switch (_tile.kind) {
    case DashTileKind::gauge:
        paintGauge(p, content);
        break;
    case DashTileKind::icon:
        paintIcon(p, content);
        break;
    case DashTileKind::cloudLayers:
        paintCloudLayers(p, content);
        break;
    case DashTileKind::network:
        paintNetwork(p, content);
        break;
    }
}

// The ring follows the animation while the text shows the new value at once, so the two can differ
// for up to half a second.
void DashTileView::paintGauge(QPainter& p, const QRectF& area) {
    const double side = std::min(area.width(), area.height());
    const QRectF square(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    p.save();
    // paintRingGauge is given a size but no position, so the origin is moved to the square's
    // corner first.
    p.translate(square.topLeft());
    paintRingGauge(p, square.size(), shownFraction(), dashRoleColour(_tile.role));
    p.restore();
    drawFittedText(p, square.adjusted(6, 6, -6, -6), _tile.text, mountViewFont(this, 13, QFont::DemiBold),
                   _tile.fraction ? QColor(Qt::white) : whiteAt(38));
}

// Stacks an icon or big text, the main text and an optional second line, centred in the area. All
// heights are measured first, so that one scale can shrink the whole stack evenly.
void DashTileView::paintIcon(QPainter& p, const QRectF& area) {
    const QColor colour = dashRoleColour(_tile.role);
    const QFont big = mountViewFont(this, 20, QFont::Bold);
    const QFont text = mountViewFont(this, 12, QFont::DemiBold);
    const QFont second = mountViewFont(this, 9);
    const double topHeight = _tile.bigText.isEmpty() ? 20 : QFontMetricsF(big).ascent();
    const double textHeight = QFontMetricsF(text).height();
    const double secondHeight = _tile.secondLine.isEmpty() ? 0 : QFontMetricsF(second).height();
    const double total = topHeight + 2 + textHeight + secondHeight;
    // A stack 60 high in an area 45 high is drawn at 0.75; one that fits is not enlarged.
    const double scale = std::min(1.0, area.height() / total);
    p.save();
    p.translate(area.center().x(), area.center().y() - total * scale / 2);
    p.scale(scale, scale);
    // Divided by the scale so that the lines may still use the area's full width after scaling.
    const double w = area.width() / scale;
    QRectF top(-w / 2, 0, w, topHeight);
    if (!_tile.bigText.isEmpty())
        drawFittedText(p, top, _tile.bigText, big, colour);
    else
        paintDashIcon(p, _tile.icon, QRectF(-10, 0, 20, 20), colour);
    drawFittedText(p, QRectF(-w / 2, topHeight + 2, w, textHeight), _tile.text, text,
                   _tile.hasValue ? QColor(Qt::white) : dashRoleColour(DashRole::inactive));
    if (!_tile.secondLine.isEmpty())
        drawFittedText(p, QRectF(-w / 2, topHeight + 2 + textHeight, w, secondHeight), _tile.secondLine, second,
                       dashRoleColour(_tile.secondRole));
    p.restore();
}

void DashTileView::paintCloudLayers(QPainter& p, const QRectF& area) {
    const QFont letter = mountViewFont(this, 8, QFont::DemiBold);
    // Never lower than the bar, which is 5 high.
    const double rowHeight = std::max(5.0, QFontMetricsF(letter).height());
    // Three rows with two gaps of 3 between them.
    const double total = 3 * rowHeight + 6;
    double y = area.center().y() - total / 2;
    const QString letters[3] = {QStringLiteral("H"), QStringLiteral("M"), QStringLiteral("L")};
    // The tile holds the covers from low to high while the rows are drawn from high to low, so the
    // order is reversed here to match the letters.
    const std::optional<double> covers[3] = {_tile.covers[2], _tile.covers[1], _tile.covers[0]};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double>& cover = covers[i];
        const QColor colour = cover ? dashRoleColour(roleAtLeast(*cover, 70, 40)) : dashRoleColour(DashRole::inactive);
        const QRectF row(area.left() + 4, y, area.width() - 8, rowHeight);
        p.setFont(letter);
        p.setPen(colour);
        p.drawText(QRectF(row.left(), row.top(), 8, row.height()), Qt::AlignCenter, letters[i]);
        const QRectF track(row.left() + 10, row.center().y() - 2.5, row.width() - 10, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(whiteAt(12));
        p.drawRoundedRect(track, 2, 2);
        // Covers are percentages. A missing one leaves just the empty track and the inactive
        // colour, whereas a real 0 also has no bar but keeps the colour of its role.
        if (cover) {
            const double f = std::clamp(*cover / 100, 0.0, 1.0);
            if (f > 0) {
                p.setBrush(colour);
                p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * f, track.height()), 2, 2);
            }
        }
        y += rowHeight + 3;
    }
}

void DashTileView::paintNetwork(QPainter& p, const QRectF& area) {
    const QFont text = mountViewFont(this, 10, QFont::DemiBold);
    const double lineHeight = QFontMetricsF(text).height();
    // The 6 is made up of 2 above the graph, 3 below it and 1 under the last line. An area 60 high
    // with lines of 15 leaves 24 for the graph, and the lines start at 29 and 44. The floor of 4
    // keeps a graph visible when space is short.
    const double sparkHeight = std::max(4.0, area.height() - 2 * lineHeight - 6);
    p.save();
    p.translate(area.left() + 2, area.top() + 2);
    paintSparkline(p, QSizeF(area.width() - 4, sparkHeight), {_tile.rxHistory, _tile.txHistory},
                   {dashRoleColour(_tile.rxRole), dashRoleColour(_tile.txRole)});
    p.restore();
    // Draws one line of text behind a small arrow: down for the rx value, up for the tx value. The
    // value is shrunk to the width left beside the arrow.
    auto line = [&](double top, bool down, const QString& value, DashRole role) {
        const QColor colour = dashRoleColour(role);
        const QRectF arrow(area.left() + 2, top + (lineHeight - 9) / 2, 9, 9);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double cx = arrow.center().x();
        if (down) {
            p.drawLine(QPointF(cx, arrow.top()), QPointF(cx, arrow.bottom()));
            p.drawPolyline(QPolygonF({QPointF(arrow.left(), arrow.bottom() - 4), QPointF(cx, arrow.bottom()),
                                      QPointF(arrow.right(), arrow.bottom() - 4)}));
        } else {
            p.drawLine(QPointF(cx, arrow.bottom()), QPointF(cx, arrow.top()));
            p.drawPolyline(QPolygonF({QPointF(arrow.left(), arrow.top() + 4), QPointF(cx, arrow.top()),
                                      QPointF(arrow.right(), arrow.top() + 4)}));
        }
        p.restore();
        drawFittedText(p, QRectF(arrow.right() + 2, top, area.right() - arrow.right() - 2, lineHeight), value, text,
                       Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    };
    const double top = area.top() + 2 + sparkHeight + 3;
    line(top, true, _tile.rxText, _tile.rxRole);
    line(top + lineHeight, false, _tile.txText, _tile.txRole);
}

// ---- strip ----------------------------------------------------------------------------------

namespace {

// The fade over a strip's ends: the panel's background at the very edge, clear from 6 % inward.
class TileRowFade : public QWidget {
public:
    TileRowFade(ScrollingTileRow* row, QWidget* parent) : QWidget(parent), _row(row) {
        // The fade lies over the tiles, so it has to let clicks through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double band = width() * 0.06;
        // Runs from the solid edge to the clear inner side. For the right end, from is larger than
        // to, which is why the rectangle starts at the smaller one: at width 300 the band is 18
        // and covers 282 to 300.
        auto fade = [&](double from, double to) {
            QLinearGradient g(from, 0, to, 0);
            g.setColorAt(0, kMountViewBackground);
            QColor clear = kMountViewBackground;
            clear.setAlpha(0);
            g.setColorAt(1, clear);
            p.fillRect(QRectF(std::min(from, to), 0, band, height()), g);
        };
        if (_row->moreLeft()) fade(0, band);
        if (_row->moreRight()) fade(width(), width() - band);
    }

private:
    ScrollingTileRow* _row;
};

} // namespace

// Builds a strip without visible scroll bars; the horizontal bar still holds the position and
// range that updateEdges reads. The fade belongs to the viewport and not to the content, so it
// stays in place while the tiles move under it.
ScrollingTileRow::ScrollingTileRow(QWidget* parent) : QScrollArea(parent), _content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(_content);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    // Must exist before the connections below, because updateEdges repaints it.
    _fade = new TileRowFade(this, viewport());
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ScrollingTileRow::updateEdges);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ScrollingTileRow::updateEdges);
}

void ScrollingTileRow::setTiles(const QList<DashTile>& tiles, const std::function<void(const DashTile&)>& onTap) {
    _onTap = onTap;
    // Views are made anew only when the number of tiles changes. Otherwise they are kept, and with
    // them the focus and any running ring animation.
    if (_views.size() != tiles.size()) {
        qDeleteAll(_views);
        _views.clear();
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            auto* view = new DashTileView(_content);
            // The tile is read from the view at the time of the click, so a tap acts on the latest
            // data and not on the tile present when the view was made.
            connect(view, &QAbstractButton::clicked, this, [this, view] {
                if (_onTap) _onTap(view->tile());
            });
            view->show();
            _views << view;
        }
        layoutTiles();
    }
    for (qsizetype i = 0; i < tiles.size(); ++i)
        _views[i]->setTile(tiles[i]);
}

void ScrollingTileRow::layoutTiles() {
    const int w = viewport()->width(), h = viewport()->height();
    // Exactly kVisible tiles, less the space of three gaps, fill the viewport; further tiles are
    // reached by scrolling.
    const double tileWidth = std::max(0.0, (w - 3.0 * kGap) / kVisible);
    double x = 0;
    for (DashTileView* view : _views) {
        // x itself stays unrounded, so rounding errors do not add up along the strip.
        view->setGeometry(int(std::round(x)), 0, int(std::round(tileWidth)), h);
        x += tileWidth + kGap;
    }
    // Takes off the gap added after the last tile. Without tiles, or with too few, the content is
    // still as wide as the viewport.
    _content->resize(std::max(w, int(std::round(x - kGap))), h);
    _fade->setGeometry(viewport()->rect());
    // Keeps the fade above the content, its sibling in the viewport.
    _fade->raise();
    updateEdges();
}

void ScrollingTileRow::resizeEvent(QResizeEvent* event) {
    // The base class goes first because layoutTiles measures the viewport.
    QScrollArea::resizeEvent(event);
    layoutTiles();
}

// Works out whether there are tiles beyond either end. One pixel of tolerance counts as the end:
// with a maximum of 200, both 199 and 200 show no fade on the right.
void ScrollingTileRow::updateEdges() {
    const QScrollBar* bar = horizontalScrollBar();
    const bool right = bar->value() < bar->maximum() - 1;
    const bool left = bar->value() > bar->minimum() + 1;
    // Scrolling calls this at every step, so the fade is repainted only when one of the ends
    // really changes.
    if (right == _moreRight && left == _moreLeft) return;
    _moreRight = right;
    _moreLeft = left;
    _fade->update();
}

// ---- value list -----------------------------------------------------------------------------

CamValueListView::CamValueListView(QList<int> values, int initialIndex, bool busy, std::function<void(int)> onChosen,
                                   QWidget* parent)
    : QWidget(parent), _values(std::move(values)),
      _selected(CamValueList::clampedIndex(initialIndex, int(_values.size()))),
      _offset(CamValueList::startOffset(_selected)), _busy(busy), _onChosen(std::move(onChosen)) {
    setFocusPolicy(Qt::StrongFocus);
}

// Keeps the list within its ends. Ten rows in a view three rows high can scroll by at most seven;
// a list shorter than the view stays at 0.
void CamValueListView::scrollTo(double offset) {
    const double maxOffset = std::max(0.0, double(_values.size()) * CamValueList::kRowHeight - height());
    _offset = std::clamp(offset, 0.0, maxOffset);
    update();
}

// Clicks and keys both end here, so this one test keeps out picks while a value is being applied
// and clicks below the last row. The row is marked before the callback runs.
void CamValueListView::choose(int index) {
    if (_busy || index < 0 || index >= _values.size()) return;
    _selected = index;
    update();
    if (_onChosen) _onChosen(_values[index]);
}

void CamValueListView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The topmost row may be partly hidden: at an offset of 2.5 rows, drawing starts with row 2,
    // half a row above the view.
    const int first = int(_offset / CamValueList::kRowHeight);
    for (int i = first; i < _values.size(); ++i) {
        const double y = i * CamValueList::kRowHeight - _offset;
        if (y > height()) break;
        const QRectF row(0, y, width(), CamValueList::kRowHeight);
        const bool chosen = i == _selected;
        QFont font = this->font();
        font.setPointSizeF(chosen ? 20 : 14);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(chosen ? QColor(Qt::white) : whiteAt(54));
        p.drawText(row, Qt::AlignCenter, QString::number(_values[i]));
    }
    if (hasFocus()) {
        p.setPen(QPen(whiteAt(54), 1, Qt::DotLine));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void CamValueListView::mouseReleaseEvent(QMouseEvent* event) {
    // Adding the offset turns the place in the view into a place in the whole list.
    choose(int((event->position().y() + _offset) / CamValueList::kRowHeight));
}

void CamValueListView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120, which makes one row; turning the wheel away from the user is
    // positive and moves towards the list's start.
    scrollTo(_offset - event->angleDelta().y() / 120.0 * CamValueList::kRowHeight);
    event->accept();
}

// Up and Down only move the list and leave the selection alone; a value is chosen by Enter or
// Space.
void CamValueListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        scrollTo(_offset - CamValueList::kRowHeight);
        break;
    case Qt::Key_Down:
        scrollTo(_offset + CamValueList::kRowHeight);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Picks the row found one row height below the view's top, not the marked one. With the
        // list scrolled by 4 rows that is row 5, counted from 0.
        choose(int((_offset + CamValueList::kRowHeight) / CamValueList::kRowHeight));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---- the panel ------------------------------------------------------------------------------

namespace {

// A rounded choice of the automatic-exposure picker.
class CamChoiceButton : public QAbstractButton {
public:
    // The choice is fixed for the button's lifetime; a new state is shown by the buttons of a
    // newly built picker.
    CamChoiceButton(const QString& text, bool chosen, QWidget* parent) : QAbstractButton(parent), _chosen(chosen) {
        setText(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        paintMountViewBox(p, box, _chosen);
        if (hasFocus()) {
            p.setPen(QPen(whiteAt(70), 1, Qt::DotLine));
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 6, 6);
        }
        p.setFont(mountViewFont(this, 16, QFont::DemiBold));
        p.setPen(_chosen ? QColor(Qt::white) : whiteAt(70));
        p.drawText(box, Qt::AlignCenter, text());
    }

private:
    bool _chosen;
};

// The picker's header: back arrow, caption, current value and a spinner while applying.
class CamPickerHeader : public QWidget {
public:
    CamPickerHeader(QString caption, QString value, bool applying, QWidget* parent)
        : QWidget(parent), _caption(std::move(caption)), _value(std::move(value)), _applying(applying) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont caption = mountViewFont(this, 9, QFont::DemiBold);
        caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        p.setFont(caption);
        p.setPen(whiteAt(54));
        // Starts at 32 to clear the back button, which buildPicker puts over the first 28.
        p.drawText(QRectF(32, 0, width() / 2.0, height()), Qt::AlignLeft | Qt::AlignVCenter, _caption);
        const double spinner = _applying ? 20 : 0;
        p.setFont(mountViewFont(this, 18, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, width() - spinner - 4, height()), Qt::AlignRight | Qt::AlignVCenter, _value);
        if (_applying) {
            p.setPen(QPen(kDashHighlight, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree: this one starts at the top and runs three
            // quarters of a circle clockwise. It is a still picture; nothing here turns it.
            p.drawArc(QRectF(width() - 16, height() / 2.0 - 7, 14, 14), 90 * 16, -270 * 16);
        }
    }

private:
    QString _caption, _value;
    bool _applying;
};

// A row's caption, reading upwards in its narrow column.
class MountRowCaption : public QWidget {
public:
    // The caption is kept as the object's name and painted from there, so renaming the widget
    // would change what is shown.
    MountRowCaption(const QString& text, QWidget* parent) : QWidget(parent) { setObjectName(text); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawUpwardText(p, QRectF(rect()), objectName(), mountViewFont(this, 8, QFont::DemiBold), whiteAt(38));
    }
};

class CamBackButton : public QAbstractButton {
public:
    explicit CamBackButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Back"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double cy = height() / 2.0;
        p.drawLine(QPointF(6, cy), QPointF(width() - 6, cy));
        p.drawPolyline(QPolygonF({QPointF(12, cy - 6), QPointF(6, cy), QPointF(12, cy + 6)}));
        if (hasFocus()) {
            p.setPen(QPen(whiteAt(70), 1, Qt::DotLine));
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

} // namespace

MountView::MountView(RadarWeatherDetail detail, MountDashboard::DetailChange onDetailChange, QWidget* parent)
    : QWidget(parent), _dashboard(detail, std::move(onDetailChange)), _body(new QScrollArea(this)),
      _bodyContent(new QWidget) {
    setObjectName(QStringLiteral("MountView"));
    _body->setFrameShape(QFrame::NoFrame);
    _body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body->viewport()->setAutoFillBackground(false);
    _body->setWidget(_bodyContent);
    // After setWidget, which turns the content's background fill on.
    _bodyContent->setAutoFillBackground(false);
    // The order must match the lists in rebuild, which pairs tiles with rows by index alone.
    static const char* const captions[] = {"WX", "CPU", "MOUNT", "CAM"};
    for (const char* text : captions) {
        auto* caption = new MountRowCaption(QLatin1String(text), _bodyContent);
        _captions << caption;
        _rows << new ScrollingTileRow(_bodyContent);
    }
    connect(&_dashboard, &MountDashboard::changed, this, &MountView::rebuild);
    // Hidden until rebuild finds a state to show; before that paintEvent writes "Not connected".
    _body->hide();
}

MountView::~MountView() {
    _dashboard.close();
}

// open is called at every showing, while close is called in the destructor, so open has to bear
// being called again.
void MountView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _dashboard.open();
    // Shows what the dashboard already holds without waiting for its next changed signal.
    rebuild();
}

void MountView::resizeEvent(QResizeEvent*) {
    layoutBody();
}

// Places the body and the picker in the same area below the header, then the captions and rows
// inside the body. Sizes are kept from going below zero for a very small panel.
void MountView::layoutBody() {
    const int top = kMountViewPadding + kMountViewHeaderHeight + 6;
    const QRect area(kMountViewPadding, top, std::max(0, width() - 2 * kMountViewPadding),
                     std::max(0, height() - top - kMountViewPadding));
    _body->setGeometry(area);
    if (_picker) _picker->setGeometry(area);
    // The 14 is the sum of the first two gaps, so three rows fill the area and the fourth is
    // reached by scrolling down. An area 314 high gives rows of 100, starting at 0, 108, 214 and
    // 320, and a content height of 420.
    const double rowHeight = std::max(0.0, (area.height() - 14) / 3.0);
    double y = 0;
    for (int i = 0; i < _rows.size(); ++i) {
        _captions[i]->setGeometry(0, int(y), kMountViewCaptionWidth, int(rowHeight));
        _rows[i]->setGeometry(kMountViewCaptionWidth, int(std::round(y)), area.width() - kMountViewCaptionWidth,
                              int(std::round(rowHeight)));
        y += rowHeight + (i < 3 ? kMountViewRowGaps[i] : 0);
    }
    _bodyContent->resize(area.width(), int(std::ceil(y)));
}

// A weather detail goes before a camera field; a tile with neither does nothing.
void MountView::onTap(const DashTile& tile) {
    if (tile.detail)
        _dashboard.toggleWeatherDetail(*tile.detail);
    else if (tile.camField)
        _dashboard.openCamPicker(*tile.camField);
}

// Brings all widgets in line with the dashboard; it can run at any time and as often as wanted.
// The rows get their tiles even while the picker hides them, so they are up to date when it
// closes.
void MountView::rebuild() {
    const bool hasState = _dashboard.state() != nullptr;
    const std::optional<CamField> field = _dashboard.openCamField();
    _body->setVisible(hasState && !field);
    if (hasState) {
        const DashboardRows rows = _dashboard.rows();
        const QList<DashTile>* lists[] = {&rows.wx, &rows.cpu, &rows.mount, &rows.cam};
        for (int i = 0; i < 4; ++i)
            _rows[i]->setTiles(*lists[i], [this](const DashTile& tile) { onTap(tile); });
    }
    // Losing the state removes the picker too, not only closing it in the dashboard.
    if (!field || !hasState) {
        delete _picker;
        _pickerField.reset();
    } else if (field != _pickerField || _dashboard.camApplying() != _pickerApplying) {
        // Only a different field or a change in applying gets here. Ordinary updates keep the open
        // picker, so a list the user is scrolling is not replaced under their hand.
        buildPicker(*field);
    }
    layoutBody();
    for (QWidget* caption : _captions)
        caption->update();
    update();
}

void MountView::buildPicker(CamField field) {
    // A list made afresh each time the picker opens, so it starts on the current value.
    const bool reopen = field != _pickerField;
    // The scroll position has to be read before the old picker is deleted. -1 means there is none
    // to keep: the picker has just opened, or it has no list.
    const double keptOffset = [&] {
        if (reopen || !_picker) return -1.0;
        auto* list = _picker->findChild<CamValueListView*>();
        return list ? list->offset() : -1.0;
    }();
    delete _picker;
    // Remembers what this picker was built for; rebuild compares both values to decide whether it
    // needs a new one.
    _pickerField = field;
    _pickerApplying = _dashboard.camApplying();
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("camPicker"));
    _picker = picker;
    const std::optional<SkyCamValues>& ctrls = _dashboard.camCtrls();
    QString value = QStringLiteral("--");
    if (ctrls) {
        // Mode 3 is shown as AUTO and any other mode as MANUAL. Without camera values the dashes
        // stay.
        value = field == CamField::autoMode ? (ctrls->mode == 3 ? QStringLiteral("AUTO") : QStringLiteral("MANUAL"))
                                            : QString::number(_dashboard.camCurrentValue(field));
    }
    const int w = std::max(0, width() - 2 * kMountViewPadding);
    // The same size that layoutBody works out, needed here already to place the children. A panel
    // 200 high gives 154, of which 118 remain for the chooser under the header.
    const int h = std::max(0, height() - 2 * kMountViewPadding - kMountViewHeaderHeight - 6);
    picker->resize(w, h);
    auto* header = new CamPickerHeader(camFieldCaption(field), value, _pickerApplying, picker);
    header->setGeometry(0, 0, w, 28);
    auto* back = new CamBackButton(header);
    back->setGeometry(0, 2, 28, 24);
    connect(back, &QAbstractButton::clicked, this, [this] { _dashboard.closeCamPicker(); });
    const QRect chooser(0, 36, w, std::max(0, h - 36));
    if (field == CamField::autoMode) {
        const bool automatic = !ctrls || ctrls->mode == 3;
        // Two halves with 10 between them: a width of 300 gives 145 each.
        const int half = (chooser.width() - 10) / 2;
        auto* autoChoice = new CamChoiceButton(QStringLiteral("AUTO"), automatic, picker);
        auto* manualChoice = new CamChoiceButton(QStringLiteral("MANUAL"), !automatic, picker);
        autoChoice->setGeometry(chooser.left(), chooser.top(), half, chooser.height());
        manualChoice->setGeometry(chooser.left() + half + 10, chooser.top(), half, chooser.height());
        connect(autoChoice, &QAbstractButton::clicked, this, [this] {
            // The buttons ask the dashboard whether a value is still being applied; the value list
            // has the same guard in choose, through its busy flag.
            if (!_dashboard.camApplying()) _dashboard.applyCamValue(CamField::autoMode, 3);
        });
        connect(manualChoice, &QAbstractButton::clicked, this, [this] {
            if (!_dashboard.camApplying()) _dashboard.applyCamValue(CamField::autoMode, 1);
        });
    } else {
        const QList<int> values = CamValueList::valuesFor(field);
        // The current value need not be one of those offered, so the list marks the nearest.
        const int index = CamValueList::nearestIndex(values, _dashboard.camCurrentValue(field));
        auto* list = new CamValueListView(
            values, index, _pickerApplying, [this, field](int v) { _dashboard.applyCamValue(field, v); }, picker);
        list->setGeometry(chooser);
        // Comes after setGeometry because scrollTo limits the offset by the list's height.
        if (keptOffset >= 0) list->scrollTo(keptOffset);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    picker->show();
}

void MountView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(whiteAt(38), 1));
    p.setBrush(kMountViewBackground);
    p.drawRoundedRect(box, 10, 10);
    // Returns before the header is drawn, which reads the connection's name from the state.
    if (!_dashboard.state()) {
        p.setFont(mountViewFont(this, 12));
        p.setPen(whiteAt(70));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Not connected"));
        return;
    }
    // Only the dot and the source's name follow the weather's freshness; the Wi-Fi mark further
    // down follows the connection instead.
    const bool fresh = _dashboard.weatherFresh();
    const QRectF header(kMountViewPadding, kMountViewPadding, width() - 2 * kMountViewPadding, kMountViewHeaderHeight);
    const QColor good = dashRoleColour(DashRole::good);
    p.setPen(Qt::NoPen);
    p.setBrush(fresh ? good : dashRoleColour(DashRole::inactive));
    p.drawEllipse(QPointF(header.left() + 4, header.center().y()), 3.5, 3.5);
    p.setFont(mountViewFont(this, 9));
    p.setPen(fresh ? good : whiteAt(38));
    p.drawText(QRectF(header.left() + 12, header.top(), 100, header.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Open-Meteo"));
    p.setFont(mountViewFont(this, 12, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(header, Qt::AlignCenter, QStringLiteral("Dashboard"));

    const bool connected = _dashboard.connected();
    const QFont nameFont = mountViewFont(this, 9);
    // The name is cut to at most 90 wide, and the mark is placed to the left of its real width, so
    // a short name leaves no hole between them.
    const QString name =
        QFontMetricsF(nameFont).elidedText(_dashboard.state()->getConnectionDisplayName(), Qt::ElideRight, 90);
    const double nameWidth = std::min(90.0, QFontMetricsF(nameFont).horizontalAdvance(name));
    p.setFont(nameFont);
    p.setPen(whiteAt(70));
    p.drawText(QRectF(header.right() - nameWidth, header.top(), nameWidth, header.height()),
               Qt::AlignRight | Qt::AlignVCenter, name);
    // The Wi-Fi mark: three arcs and a dot, struck through while offline.
    const QColor wifi = connected ? good : dashRoleColour(DashRole::inactive);
    // The centre shared by the arcs and the dot. With the header's right edge at 390 and a name 60
    // wide it lies at 318; the largest arc reaches about 8 to each side and so stays clear of the
    // name at 330.
    const QPointF base(header.right() - nameWidth - 12, header.center().y() + 5);
    p.setPen(QPen(wifi, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Each arc is a quarter circle centred on straight up, from 45 to 135 degrees.
    for (double r : {4.0, 7.5, 11.0})
        p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setBrush(wifi);
    p.drawEllipse(base, 1.3, 1.3);
    if (!connected) p.drawLine(base + QPointF(-8, -11), base + QPointF(8, 1));
}
