/*
 * Draws the sky browser's glyphs with vector strokes and builds the small text-field, label and
 * live-value pieces its screens are put together from. One painting function holds the glyph
 * shapes; the field icon renders it into a pixmap and the panel icon wraps it in a callable, so a
 * changed glyph changes in both. A live field adds its refresh step to a list the caller owns, and
 * its value is renewed when that step is run.
 */
#include "pane/sky_browser_parts.h"

#include "browser/sky_browser_formats.h"

#include <QAction>
#include <QPixmap>
#include <QPointer>

#include <cmath>
#include <numbers>

// Offsets are sixteenths of the rectangle's width from its centre: a width of 24 gives s = 1.5 and
// a pen 2.1 wide. The height only moves the centre, so a rectangle that isn't square still gets a
// glyph sized by its width.
void paintSkyBrowserIcon(QPainter& p, SkyBrowserIcon icon, const QRectF& r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    const double s = r.width() / 16.0;
    QPen pen(colour, 1.4 * s);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Alternates outer and inner corners, starting straight up since y grows downwards; five
    // points give ten corners 36 degrees apart.
    auto starPath = [&](QPointF centre, double outer, double inner, int points) {
        QPolygonF poly;
        for (int i = 0; i < 2 * points; ++i) {
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / points;
            const double rr = i % 2 ? inner : outer;
            poly << centre + QPointF(rr * std::cos(a), rr * std::sin(a));
        }
        return poly;
    };
    switch (icon) {
    case SkyBrowserIcon::blurredDot: {
        QRadialGradient g(c, 7 * s);
        g.setColorAt(0, colour);
        QColor edge = colour;
        // The rim keeps the glyph's colour at zero alpha, so the dot fades out without shifting in
        // hue.
        edge.setAlpha(0);
        g.setColorAt(1, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 7 * s, 7 * s);
        break;
    }
    case SkyBrowserIcon::star:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawPolygon(starPath(c, 7 * s, 3 * s, 5));
        break;
    case SkyBrowserIcon::sparkles:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawPolygon(starPath(c + QPointF(-2 * s, 1 * s), 5.5 * s, 1.5 * s, 4));
        p.drawPolygon(starPath(c + QPointF(4 * s, -4 * s), 3 * s, 0.9 * s, 4));
        break;
    case SkyBrowserIcon::magnifier:
    case SkyBrowserIcon::globeSearch: {
        p.drawEllipse(c + QPointF(-1.5 * s, -1.5 * s), 4.5 * s, 4.5 * s);
        if (icon == SkyBrowserIcon::globeSearch) {
            // The lens is centred at -1.5 with radius 4.5, so a line from -6 to 3 is exactly its
            // diameter.
            p.drawLine(c + QPointF(-6 * s, -1.5 * s), c + QPointF(3 * s, -1.5 * s));
            p.drawEllipse(c + QPointF(-1.5 * s, -1.5 * s), 2 * s, 4.5 * s);
        }
        p.drawLine(c + QPointF(2 * s, 2 * s), c + QPointF(6 * s, 6 * s));
        break;
    }
    case SkyBrowserIcon::filledCircle:
        p.setBrush(colour);
        p.drawEllipse(c, 5 * s, 5 * s);
        break;
    case SkyBrowserIcon::flare:
        p.setBrush(colour);
        p.drawEllipse(c + QPointF(3 * s, -3 * s), 2.5 * s, 2.5 * s);
        p.drawLine(c + QPointF(1.5 * s, -1.5 * s), c + QPointF(-6 * s, 6 * s));
        p.drawLine(c + QPointF(2.5 * s, 0), c + QPointF(-3 * s, 6.5 * s));
        p.drawLine(c + QPointF(0, -2.5 * s), c + QPointF(-6.5 * s, 3 * s));
        break;
    case SkyBrowserIcon::crosshair:
    case SkyBrowserIcon::myLocation:
        p.drawEllipse(c, 4.5 * s, 4.5 * s);
        p.drawLine(c + QPointF(0, -7 * s), c + QPointF(0, -4.5 * s));
        p.drawLine(c + QPointF(0, 7 * s), c + QPointF(0, 4.5 * s));
        p.drawLine(c + QPointF(-7 * s, 0), c + QPointF(-4.5 * s, 0));
        p.drawLine(c + QPointF(7 * s, 0), c + QPointF(4.5 * s, 0));
        p.setBrush(colour);
        p.drawEllipse(c, 1.5 * s, 1.5 * s);
        break;
    case SkyBrowserIcon::back: {
        const QRectF arc(c.x() - 5 * s, c.y() - 5 * s, 10 * s, 10 * s);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // one starts at 100 degrees and sweeps 290, leaving a gap from 30 to 100; the arrow tip
        // below sits about where it starts.
        p.drawArc(arc, 100 * 16, 290 * 16);
        const QPointF tip = c + QPointF(-1 * s, -5 * s);
        p.drawLine(tip, tip + QPointF(3 * s, -2.5 * s));
        p.drawLine(tip, tip + QPointF(3 * s, 2.5 * s));
        break;
    }
    case SkyBrowserIcon::gotoLine:
        p.drawPolyline(QPolygonF{c + QPointF(-6 * s, 5 * s), c + QPointF(-2 * s, -1 * s), c + QPointF(1.5 * s, 2 * s),
                                 c + QPointF(6 * s, -5 * s)});
        break;
    case SkyBrowserIcon::clear:
        p.drawLine(c + QPointF(-4 * s, -4 * s), c + QPointF(4 * s, 4 * s));
        p.drawLine(c + QPointF(4 * s, -4 * s), c + QPointF(-4 * s, 4 * s));
        break;
    case SkyBrowserIcon::image:
        p.drawRoundedRect(QRectF(c.x() - 6 * s, c.y() - 5 * s, 12 * s, 10 * s), 1.5 * s, 1.5 * s);
        p.drawPolyline(QPolygonF{c + QPointF(-6 * s, 3 * s), c + QPointF(-2 * s, -1 * s), c + QPointF(2 * s, 3 * s)});
        p.drawLine(c + QPointF(-7 * s, 7 * s), c + QPointF(7 * s, -7 * s));
        break;
    }
    p.restore();
}

QIcon skyBrowserFieldIcon(SkyBrowserIcon icon) {
    QPixmap pixmap(32, 32);
    // A new pixmap's contents are undefined, so it is made transparent before the glyph is
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSkyBrowserIcon(painter, icon, QRectF(4, 4, 24, 24), kSkyBrowserGrey);
    // The painter has to let go of the pixmap before the icon takes a copy of it.
    painter.end();
    return QIcon(pixmap);
}

// The action's name is derived from the field's, so name the field before calling this.
void addSkyBrowserClearButton(QLineEdit* field) {
    QAction* clear = field->addAction(skyBrowserFieldIcon(SkyBrowserIcon::clear), QLineEdit::TrailingPosition);
    clear->setObjectName(field->objectName() + QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Clear"));
    // textChanged reports only later edits, so the text already present sets the first visibility.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // Emptying the field emits textChanged, which hides the button again.
    QObject::connect(clear, &QAction::triggered, field, [field] { field->clear(); });
}

PanelIcon skyBrowserPanelIcon(SkyBrowserIcon icon) {
    return [icon](QPainter& p, const QRectF& r, const QColor& colour) { paintSkyBrowserIcon(p, icon, r, colour); };
}

QLabel* skyBrowserLabel(const QString& text, int pixelSize, QColor colour, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* skyBrowserLiveField(QList<std::function<void()>>& refreshers, const QString& label,
                             std::function<QString()> value) {
    // Calls value at once, before it is moved into the refresher, so whatever it reads must be
    // ready by now.
    auto* field = new SkyBrowserInfoField(label, value());
    // The list may outlive the field when a screen is rebuilt; the guard then turns the step into
    // a no-op.
    refreshers << [guard = QPointer<SkyBrowserInfoField>(field), value = std::move(value)] {
        if (guard) guard->setValue(value());
    };
    return field;
}

QString skyBrowserRaDecText(double ra, double dec) {
    return skyBrowserHours(ra) + QStringLiteral(", ") + skyBrowserDegrees(dec);
}

QLabel* skyBrowserNote(const QString& text) {
    QLabel* note = skyBrowserLabel(text, 12, kSkyBrowserGrey);
    // Starts from the label's own font, so the 12-pixel size survives the change to italic.
    QFont font = note->font();
    font.setItalic(true);
    note->setFont(font);
    note->setWordWrap(true);
    return note;
}
