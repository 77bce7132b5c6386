#pragma once

#include "astronomy/guider_plate_wcs.h"
#include "models/polar_align_overlay.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// The three painters over the guider picture, each on a canvas of the picture area's size. None
// takes pointer input.

// The guide-star marker and the two direction vectors of the device's guide-square reply, in
// pixels of the 640-wide reference frame.
class GuideOverlayPainter {
public:
    struct Values {
        qint64 markerX = 0, markerY = 0, markerSize = 0;
        qint64 originX = 0, originY = 0;
        qint64 redDx = 0, redDy = 0;
        qint64 greenDx = 0, greenDy = 0;
        qint64 flags = 0;
        bool operator==(const Values&) const = default;
    };
    explicit GuideOverlayPainter(Values values) : _v(values) {}
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const GuideOverlayPainter& previous) const { return !(previous._v == _v); }
    const Values& values() const { return _v; }

private:
    Values _v;
};

// Labelled markers of Messier objects (a ring) and bright stars (a dot) in a plate-solved field.
class ScanCatalogOverlayPainter {
public:
    explicit ScanCatalogOverlayPainter(std::vector<CatalogOverlayMarker> markers) : _markers(std::move(markers)) {}
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const ScanCatalogOverlayPainter& previous) const;
    const std::vector<CatalogOverlayMarker>& markers() const { return _markers; }

private:
    std::vector<CatalogOverlayMarker> _markers;
};

// The polar-alignment aid: the bullseye where the follow star has to go, the arrow towards it, the
// remaining error and the ring round the follow star.
class PolarAlignOverlayPainter {
public:
    explicit PolarAlignOverlayPainter(PolarAlignOverlayPtr overlay) : _overlay(std::move(overlay)) {}
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const PolarAlignOverlayPainter& previous) const { return previous._overlay != _overlay; }

    // 75 gives "1.25°", 12.34 "12.3′", 0.5 "30″".
    static QString formatArcmin(double arcminutes);
    // Where the segment from a to b leaves inner; none when it does not get out of a.
    static std::optional<QPointF> clipToRect(QPointF a, QPointF b, const QRectF& inner);
    // Light green under 2 arcminutes of total error, else cyan.
    static QColor ringColour(double arcminutes);

private:
    PolarAlignOverlayPtr _overlay;
};
