/*
 * Places and draws single-line chart labels and keeps chosen ones from overlapping. A drawn label
 * leaves its box, in device coordinates, in a list that the clear-placement calls test against, so
 * whoever draws first gets the room. draw hands the label to the thread's collector if there is
 * one, otherwise to the canvas. drawChartLabels later replays collected labels through the same
 * draw, so it must run where no collector is active, or they would only be collected again.
 */
#include "charts/chart_text.h"

#include <algorithm>

#include "charts/chart_paint_output.h"
#include "platform/formats.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <utility>

QString degreeLabel(double value) {
    return QString::number(roundHalfAwayFromZero(value)) + QStringLiteral("°");
}

const ChartTextPainter::Face& ChartTextPainter::_face(double pixelSize, bool bold) {
    // Sizes are keyed by whole pixels: 11.6 and 12.4 share the face for 12. The family and other
    // traits come from the canvas font at the first request for a key and stay fixed after that.
    const auto key = std::make_pair(static_cast<int>(std::lround(pixelSize)), bold);
    auto found = _faces.find(key);
    if (found == _faces.end()) {
        QFont font = _canvas.font();
        font.setPixelSize(std::max(1, key.first));
        font.setBold(bold);
        found = _faces.emplace(key, Face{font, QFontMetricsF(font, _canvas.device())}).first;
    }
    // References into a std::map survive later insertions, so callers may hold this one while
    // other faces are added.
    return found->second;
}

QRectF ChartTextPainter::measure(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize,
                                 bool bold) {
    const Face& face = _face(pixelSize, bold);
    const QSizeF box(face.metrics.horizontalAdvance(text), face.metrics.height());
    QPointF topLeft = anchor;
    // Left and top need no shift and fall through. For a 40 wide label at x = 100, right alignment
    // starts the box at 60 and centring at 80.
    if (alignment & Qt::AlignRight)
        topLeft.rx() -= box.width();
    else if (alignment & Qt::AlignHCenter)
        topLeft.rx() -= box.width() / 2;
    if (alignment & Qt::AlignBottom)
        topLeft.ry() -= box.height();
    else if (alignment & Qt::AlignVCenter)
        topLeft.ry() -= box.height() / 2;
    return QRectF(topLeft, box);
}

void ChartTextPainter::draw(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize,
                            const QColor& color, bool bold) {
    // A held label is not added to _taken, so it blocks nothing yet. Its transform is stored
    // because the canvas may have another by the time drawHeld runs.
    if (_holding) {
        _held.append({text, anchor, alignment, pixelSize, color, bold, _canvas.worldTransform()});
        return;
    }
    const QRectF box = measure(text, anchor, alignment, pixelSize, bold);
    // Recorded before the label can be deferred, so that later labels keep clear of deferred ones
    // too.
    _taken.append(_canvas.worldTransform().mapRect(box));
    if (deferChartLabel({text, anchor, alignment, pixelSize, color, bold, _canvas.worldTransform()})) return;
    const Face& face = _face(pixelSize, bold);
    _canvas.save();
    _canvas.setFont(face.font);
    _canvas.setPen(color);
    // drawText wants the baseline, which lies one ascent below the top of the box.
    _canvas.drawText(QPointF(box.x(), box.y() + face.metrics.ascent()), text);
    _canvas.restore();
}

bool ChartTextPainter::drawIfClear(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize,
                                   const QColor& color, bool bold) {
    const QRectF box = _canvas.worldTransform().mapRect(measure(text, anchor, alignment, pixelSize, bold));
    if (std::any_of(_taken.cbegin(), _taken.cend(), [&](const QRectF& taken) { return taken.intersects(box); }))
        return false;
    draw(text, anchor, alignment, pixelSize, color, bold);
    return true;
}

void ChartTextPainter::drawHeld() {
    const QList<ChartLabel> held = std::exchange(_held, {});
    // Must be cleared before the loop, or draw would put the labels back into _held.
    _holding = false;
    _canvas.save();
    for (const ChartLabel& label : held) {
        _canvas.setWorldTransform(label.transform);
        drawIfClear(label.text, label.anchor, label.alignment, label.pixelSize, label.color, label.bold);
    }
    _canvas.restore();
}

void ChartTextPainter::keepClear(const QRectF& box) {
    _taken.append(_canvas.worldTransform().mapRect(box));
}

QList<ChartTextPainter::Spot> ChartTextPainter::spotsBeside(QPointF p, double up) {
    QList<Spot> spots;
    // For p = (100, 50) and up = 10 the spots run (115, 40), (85, 40), (140, 40), (60, 40) and so
    // on; drawClear takes the earliest clear one.
    for (const double dx : {15.0, 40.0, 70.0, 100.0, 140.0, 190.0}) {
        spots.append({QPointF(p.x() + dx, p.y() - up), Qt::AlignLeft});
        spots.append({QPointF(p.x() - dx, p.y() - up), Qt::AlignRight});
    }
    return spots;
}

void ChartTextPainter::drawClear(const QStringList& lines, const QList<Spot>& spots, double lineStep, double pixelSize,
                                 const QColor& color) {
    if (lines.isEmpty() || spots.isEmpty()) return;
    const auto blockAt = [&](const Spot& spot) {
        QRectF block;
        // The block is the union of the line boxes; uniting with the null starting rectangle adds
        // nothing.
        for (qsizetype i = 0; i < lines.size(); ++i)
            block |= measure(lines[i], spot.anchor + QPointF(0, i * lineStep), spot.alignment | Qt::AlignTop, pixelSize);
        return _canvas.worldTransform().mapRect(block);
    };
    const Spot* chosen = &spots.first();
    for (const Spot& spot : spots) {
        const QRectF block = blockAt(spot);
        if (std::none_of(_taken.cbegin(), _taken.cend(), [&](const QRectF& taken) { return taken.intersects(block); })) {
            chosen = &spot;
            break;
        }
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        draw(lines[i], chosen->anchor + QPointF(0, i * lineStep), chosen->alignment | Qt::AlignTop, pixelSize, color);
}

void drawChartLabels(QPainter& canvas, const QList<ChartLabel>& labels) {
    ChartTextPainter text(canvas);
    canvas.save();
    for (const ChartLabel& label : labels) {
        canvas.setWorldTransform(label.transform);
        text.draw(label.text, label.anchor, label.alignment, label.pixelSize, label.color, label.bold);
    }
    canvas.restore();
}
