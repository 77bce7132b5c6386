/*
 * Stands in for a paint device in tests: a QPainter opened on the canvas hands its drawing to a
 * private engine, which turns it into entries in the canvas's list of calls. The painter sends
 * pen, brush and transform as separate state updates, so the engine remembers the last of each and
 * stamps them on every entry it adds. Calls pile up across painters, since nothing clears the
 * list. Read them back once painting is over, because a further draw can move the entries in
 * memory.
 */
#pragma once

#include <QBrush>
#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>
#include <QTransform>

#include <memory>

// A paint device that keeps what was drawn on it, in order, with the pen, brush and transform of
// each call, so a test can ask what a painter drew rather than look at pixels.
class RecordingCanvas : public QPaintDevice {
public:
    enum class Kind { path, ellipse, line, polygon, rect, text };
    // The field order matters: add() fills a Call by position.
    struct Call {
        Kind kind;
        QPen pen;
        QBrush brush;
        QTransform transform;
        QPainterPath path;  // every shape, in device coordinates before the transform
        QRectF rect;        // ellipse and rect bounds
        // Filled for a line call, whose path stays empty.
        QList<QLineF> lines;
        QString text;
        QPointF at;
        QFont font; // of a text
    };

    explicit RecordingCanvas(QSize size) : _size(size), _engine(std::make_unique<Engine>(this)) {}
    ~RecordingCanvas() override = default;

    QPaintEngine* paintEngine() const override { return _engine.get(); }
    const QList<Call>& calls() const { return _calls; }

    QList<Call> texts() const { return of(Kind::text); }
    QList<Call> of(Kind kind) const {
        QList<Call> out;
        for (const Call& c : _calls)
            if (c.kind == kind) out << c;
        return out;
    }
    // Matches the whole text exactly and gives the first hit in drawing order, or null. The
    // pointer leads into _calls, so a later draw can invalidate it.
    const Call* textCall(const QString& text) const {
        for (const Call& c : _calls)
            if (c.kind == Kind::text && c.text == text) return &c;
        return nullptr;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        // Pixels to millimetres at 96 dpi, 25.4 / 96 kept in integers: a width of 1000 gives 264.
        case PdmWidthMM: return _size.width() * 254 / 960;
        case PdmHeightMM: return _size.height() * 254 / 960;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmNumColors: return INT_MAX;
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claiming AllFeatures keeps QPainter from emulating what an engine lacks, so shapes
        // arrive as the caller drew them, with the transform reported separately.
        explicit Engine(RecordingCanvas* canvas) : QPaintEngine(QPaintEngine::AllFeatures), _canvas(canvas) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        // Only the parts flagged dirty are valid news; the others keep their earlier values for
        // the calls that follow.
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyPen) _pen = state.pen();
            if (state.state() & DirtyBrush) _brush = state.brush();
            if (state.state() & DirtyTransform) _transform = state.transform();
        }
        void drawPath(const QPainterPath& path) override { add(Kind::path, path); }
        void drawEllipse(const QRectF& rect) override {
            QPainterPath p;
            p.addEllipse(rect);
            Call& c = add(Kind::ellipse, p);
            c.rect = rect;
        }
        // One batch of lines becomes one call, while drawRects below adds a call for each
        // rectangle.
        void drawLines(const QLineF* lines, int count) override {
            QPainterPath p;
            Call& c = add(Kind::line, p);
            for (int i = 0; i < count; ++i) c.lines << lines[i];
        }
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
            QPainterPath p;
            // Needs at least one point. The outline is left open, with no line back to the start.
            p.moveTo(points[0]);
            for (int i = 1; i < count; ++i) p.lineTo(points[i]);
            add(Kind::polygon, p);
        }
        void drawRects(const QRectF* rects, int count) override {
            for (int i = 0; i < count; ++i) {
                QPainterPath p;
                p.addRect(rects[i]);
                add(Kind::rect, p).rect = rects[i];
            }
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            Call& c = add(Kind::text, QPainterPath());
            c.text = item.text();
            // The left end of the text's baseline, not the top of its box.
            c.at = p;
            c.font = item.font();
        }
        // Pixmaps leave no entry; the override has to exist because the base function is pure
        // virtual.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    private:
        // The reference is for filling in the remaining fields at once: the next append may
        // invalidate it.
        Call& add(Kind kind, const QPainterPath& path) {
            _canvas->_calls.append(Call{kind, _pen, _brush, _transform, path, {}, {}, {}, {}, {}});
            return _canvas->_calls.last();
        }
        RecordingCanvas* _canvas;
        QPen _pen;
        QBrush _brush;
        QTransform _transform;
    };

    QSize _size;
    std::unique_ptr<Engine> _engine;
    QList<Call> _calls;
};
