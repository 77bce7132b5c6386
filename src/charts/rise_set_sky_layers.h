#pragma once

#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "models/tracked_object.h"

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ChartTextPainter;
class QPainter;

// What the two rise/set close-ups draw alike over their grids: the Sun, the Moon with its lit side
// toward the Sun, the planets, the catalogue stars and Messier objects, the selected star and
// deep-sky object. Each chart places points through its own projection and passes them in; screen
// values in logical pixels with y down, disc radii at W/10 pixels per degree.

// Logs the lines of a chart's state that were not in its previous state: a missing catalogue or
// planet map is said once when it starts, not on every paint.
void riseSetLogOnChange(const QString& chart, const QStringList& lines);
// Forgets every chart's previous state, so the next build says its lines again.
void resetRiseSetLogForTests();

// The Moon's drawing: waxing while the signed phase angle is above 0; the lit shape turned by
// `rotation` (radians, clockwise on the screen); its label "k% (Waxing)".
bool riseSetMoonWaxing(double phaseAngle);
// The turn that points the bright limb along the position angle of the Sun seen from the Moon, on
// a chart with north to the left and east down, or turned by a half turn on the setting side.
double riseSetEquatorialMoonRotation(double sunRA, double sunDec, double moonRA, double moonDec, bool setSide,
                                     bool waxing);
// The turn that points the bright limb along the bearing toward the Sun, the zenith up.
double riseSetHorizontalMoonRotation(double sunAz, double sunAlt, double moonAz, double moonAlt, bool waxing);
void drawRiseSetMoon(QPainter& canvas, ChartTextPainter& text, QPointF p, double radius, double illumination,
                     bool waxing, double rotation);
// The Sun's disc and its label, of the pixel size and weight each chart gives it.
void drawRiseSetSun(QPainter& canvas, ChartTextPainter& text, QPointF p, double radius, double labelSize, bool bold);

struct RiseSetPlanetPoint {
    TrackedObject planet = TrackedObject::none;
    QPointF point;
};
// Discs, Saturn's rings and labels of the planets whose points lie on the chart, in the given order.
void drawRiseSetPlanets(QPainter& canvas, ChartTextPainter& text, const QSizeF& size,
                        const QList<RiseSetPlanetPoint>& planets);

// A catalogue star a chart keeps for drawing: its place in the list and its screen point.
struct RiseSetStarPoint {
    qsizetype index = 0;
    QPointF point;
};
// The stars that pass `inView` and whose points lie within 50 px of the chart, in list order.
QList<RiseSetStarPoint> riseSetKeptStars(const QList<BrightStar>& stars, const QSizeF& size,
                                         const std::function<std::optional<QPointF>(const BrightStar&)>& place);
void drawRiseSetStars(QPainter& canvas, ChartTextPainter& text, const QList<BrightStar>& stars,
                      const QList<RiseSetStarPoint>& kept);

// The whole paint of a chart that follows nothing: "No astronomical object tracked." in the middle,
// 14 px in white at 70 %.
void paintRiseSetNothingTracked(QPainter& canvas, const QSizeF& size);

// The info box in the top left corner: row i at y = 10 + 16 i, its label in white at 54 % and its
// value after it in white at 70 %; a row with an empty label stays blank.
struct RiseSetInfoRow;
void drawRiseSetInfoRows(ChartTextPainter& text, const QList<RiseSetInfoRow>& rows);
// Keeps the box's place clear of the labels placed before the box is drawn over everything.
void keepRiseSetInfoRowsClear(ChartTextPainter& text, const QList<RiseSetInfoRow>& rows);
// Pieces of 5 px, drawn and skipped in turn from the start; nothing under half a pixel.
void drawRiseSetDashedLine(QPainter& canvas, QPointF from, QPointF to);

// How far from the chart's centre a catalogue object may lie to be considered: 1.2 times the
// distance from the centre point to a top corner, both axes at W/10 pixels per degree.
double riseSetCatalogueReachDeg(const QSizeF& size);

// The right ascension of a catalogue record in hours: a value above 24 is in degrees.
double riseSetCatalogueHours(double ra);
bool riseSetOnChart(QPointF p, const QSizeF& size);

// The result of a dear step, kept while the inputs it came from stay the same. Paints of one
// chart may run on a worker, so the one kept entry is guarded.
template <typename Key, typename Value> class RiseSetPaintCache {
public:
    std::shared_ptr<const Value> get(const Key& key, const std::function<Value()>& make) {
        {
            QMutexLocker lock(&_mutex);
            if (_value && _key == key) return _value;
        }
        auto value = std::make_shared<const Value>(make());
        QMutexLocker lock(&_mutex);
        _key = key;
        _value = value;
        return value;
    }

private:
    QMutex _mutex;
    Key _key{};
    std::shared_ptr<const Value> _value;
};
