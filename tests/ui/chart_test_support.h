#pragma once

#include "astronomy/polar_align_math.h"
#include "astronomy/time_scales.h"
#include "catalogues/bright_star.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/chart_inputs.h"
#include "support/build_paths.h"
#include "support/meeus_precession_case.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace chart_test {

inline const QColor kBackground(0x0B, 0x0F, 0x1A);

inline QImage canvas(int w, int h, QColor fill = kBackground) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Paints into a fresh image of the size.
inline QImage painted(int w, int h, const std::function<void(QPainter&, const QSizeF&)>& paint,
                      QColor fill = kBackground) {
    QImage image = canvas(w, h, fill);
    QPainter painter(&image);
    paint(painter, QSizeF(w, h));
    painter.end();
    return image;
}

// What a person can look at afterwards.
inline void saveChart(const QImage& image, const QString& name) {
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/charts"));
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

inline QColor pixel(const QImage& image, QPointF p) {
    return image.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

inline int brightness(const QColor& c) {
    return (c.red() + c.green() + c.blue()) / 3;
}

inline bool sameImage(const QImage& a, const QImage& b) {
    return a == b;
}

inline BrightStar star(qint64 id, double ra, double dec, double mag, std::optional<QString> properName = {}) {
    QJsonObject map{{QStringLiteral("StarID"), id},
                    {QStringLiteral("RA"), ra},
                    {QStringLiteral("Dec"), dec},
                    {QStringLiteral("Mag"), mag}};
    if (properName) map.insert(QStringLiteral("ProperName"), *properName);
    return BrightStar::fromJson(map);
}

// The catalogue (J2000.0) place whose place of date at the instant is (ra, dec): what a catalogue
// would list for an object meant to stand there on a chart of that instant.
inline RaDec catalogueOf(double ra, double dec, const DateTime& time) {
    return precessDateToJ2000(ra, dec, julianDateOfUnixSeconds(double(time.microsecondsSinceEpoch()) / 1e6));
}

inline BrightStarList starList(QList<BrightStar> stars) {
    return std::make_shared<const QList<BrightStar>>(std::move(stars));
}

// A site, the Sun well below the horizon and the Moon high in the south, nothing tracked.
inline ChartInputs nightInputs() {
    ChartInputs in;
    in.latitude = 47;
    in.longitude = 8.5;
    in.lst = 5;
    in.sunRA = 17;
    in.sunDec = -23;
    in.sunAz = 10;
    in.sunAlt = -40;
    in.sunSemiDiameter = 0.267;
    in.moonAz = 180;
    in.moonAlt = 30;
    in.moonSemiDiameter = 0.259;
    in.moonIllumination = 0.5;
    in.moonSignedElongation = 90;
    return in;
}

} // namespace chart_test
