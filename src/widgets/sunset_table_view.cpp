/*
 * Shows sunsets as a scrolling column of cards, each copied from a picture prepared on a worker. A
 * card turns its row into text lines, a key for what the picture depends on and a drawing closure;
 * paintEvent hands key and closure to PreparedPicture, and drawCard paints from copies alone. A
 * row that looks different gives a different key, so the next paint asks for another picture. The
 * view builds its cards once and later only swaps the rows in them.
 */
#include "widgets/sunset_table_view.h"

#include "platform/formats.h"
#include "widgets/moon_phase_painter.h"
#include "widgets/stamp_cache.h"
#include "widgets/sun_moon_dial_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

SunsetRowCard::SunsetRowCard(SunsetRow row, QWidget* parent)
    : QWidget(parent), _row(std::move(row)), _picture(new PreparedPicture(this)) {
    setFixedHeight(kHeight);
    setMinimumWidth(220);
    setAccessibleName(textLines().join(u'\n'));
}

void SunsetRowCard::setRow(SunsetRow row) {
    _row = std::move(row);
    // The painted lines, for screen readers.
    setAccessibleName(textLines().join(u'\n'));
    update();
}

QStringList SunsetRowCard::textLines() const {
    return {_row.date, QStringLiteral("Sunset: ") + _row.sunsetTime,
            QStringLiteral("Moon altitude: ") + toFixed(_row.moonAlt, 1) + QStringLiteral("°")};
}

QRect SunsetRowCard::dialRect() const { return dialRect(width()); }

QRect SunsetRowCard::phaseBoxRect() const { return phaseBoxRect(width()); }

// From the right edge: 12 margin, 60 for the phase ring, 6 gap, then the 70 box. At width 360 it
// starts at x 212, y 5.
QRect SunsetRowCard::dialRect(int width) { return {width - 12 - 60 - 6 - 70, (kHeight - 70) / 2, 70, 70}; }

// The 40 box sits 10 inside the 60 wide ring: at width 360 it starts at x 298, y 20, and the ring
// spans x 288 to 348.
QRect SunsetRowCard::phaseBoxRect(int width) { return {width - 12 - 60 + 10, (kHeight - 40) / 2, 40, 40}; }

// What drawCard reads has to be in the key, or a change of it would leave the old picture up. 17
// significant digits tell two different doubles apart; the altitude enters only as its shown text,
// so a change too small to show keeps the picture. The height is fixed and so left out.
QString SunsetRowCard::pictureKey() const {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(textLines().join(u'\n'), font().key())
        .arg(_row.sunHA, 0, 'g', 17)
        .arg(_row.moonHA, 0, 'g', 17)
        .arg(_row.moonPhase, 0, 'g', 17)
        .arg(int(_row.isWaxing))
        .arg(width());
}

PreparedPicture::Draw SunsetRowCard::drawing() const {
    // Captured by value and without this, as the worker may run it while the card gets another row
    // or is deleted.
    return [lines = textLines(), row = _row, font = font()](QPainter& painter, QSizeF size) {
        drawCard(painter, QSize(int(size.width()), int(size.height())), lines, row, font);
    };
}

bool SunsetRowCard::pictureReady() const { return _picture->ready(pictureKey()); }

void SunsetRowCard::paintEvent(QPaintEvent*) {
    // The card is drawn on a worker when first shown or changed; a paint copies it. Only the cards
    // painted ask, not all the list's.
    QPainter painter(this);
    _picture->paint(painter, pictureKey(), drawing());
}

void SunsetRowCard::drawCard(QPainter& painter, QSize size, const QStringList& lines, const SunsetRow& row,
                             QFont font) {
    const QRect rect(QPoint(0, 0), size);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card and the rings are alike in every row: stamped once, copied after.
    paintStamped(painter, QRectF(rect), QStringLiteral("sunsetRowCard|%1x%2").arg(size.width()).arg(size.height()),
                 [rect](QPainter& p) {
                     QPainterPath card;
                     card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
                     p.fillPath(card, QColor(255, 255, 255, 13));
                     p.setPen(QColor(255, 255, 255, 31));
                     p.drawPath(card);
                 });

    const QRect dial = dialRect(size.width());
    // The text ends 6 before the dial: at width 360 it runs from 12 to 206, against 212. On a very
    // narrow card its width stops at 0 instead of going negative.
    const QRect textArea(12, 8, std::max(0, dial.left() - 18), kHeight - 16);
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int lineHeight = textArea.height() / 3;
    painter.drawText(QRect(textArea.left(), textArea.top(), textArea.width(), lineHeight), Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(lines[0], Qt::ElideRight, textArea.width()));
    font.setPixelSize(13);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 179));
    for (int i = 1; i < 3; ++i)
        painter.drawText(QRect(textArea.left(), textArea.top() + i * lineHeight, textArea.width(), lineHeight),
                         Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(lines[i], Qt::ElideRight, textArea.width()));

    painter.save();
    painter.translate(dial.topLeft());
    SunMoonDialPainter(row.sunHA, row.moonHA).paint(painter);
    painter.restore();

    const QRect box = phaseBoxRect(size.width());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 61), 1));
    // Taken in floating point: at width 360 this is (318, 40), where QRect::center() would round
    // to (317, 39) and shift the ring off the disc.
    const QPointF centre = QRectF(box).center();
    paintStamped(painter, QRectF(centre - QPointF(31, 31), QSizeF(62, 62)), QStringLiteral("sunsetPhaseRing"),
                 [centre](QPainter& p) { p.drawEllipse(centre, 30, 30); });
    painter.save();
    painter.translate(box.topLeft());
    MoonPhasePainter(row.moonPhase, row.isWaxing).paint(painter, box.size());
    painter.restore();
}

SunsetTableView::SunsetTableView(const QList<SunsetRow>& rows, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("sunsetTable"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const SunsetRow& row : rows) {
        auto* card = new SunsetRowCard(row, list);
        _cards << card;
        layout->addWidget(card);
    }
    layout->addStretch();
    // The scroll area takes ownership of the list, which is the parent of the cards, so _cards
    // holds plain pointers that own nothing.
    setWidget(list);
    viewport()->setAutoFillBackground(false);
}

void SunsetTableView::setRows(const QList<SunsetRow>& rows) {
    // Paired by position up to the shorter list: with 8 rows for 10 cards, the last two cards keep
    // what they had.
    for (qsizetype i = 0; i < std::min(rows.size(), _cards.size()); ++i) _cards[i]->setRow(rows[i]);
}
