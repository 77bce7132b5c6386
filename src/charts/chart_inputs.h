#pragma once

#include "catalogues/messier_data_service.h"
#include "charts/earth_shadow.h"
#include "models/celestial_positions.h"
#include "models/tracked_object.h"
#include "platform/date_time.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <optional>

class TelescopeConeAnimation;

// The view a chart hub draws; the index is the order of the hub's dispatch.
enum class DisplayMode { zoom, equatorial, horizontal, riseSet, geocentric };

// Every input any chart view takes, under the names all views share. Right ascensions and hour
// angles in hours, other angles and semi-diameters in degrees, object sizes in arcminutes, the
// site's height in kilometres (the hosts convert from the metres the snapshot keeps), instants on
// the site's clock. A host that draws one view leaves the others' inputs at their defaults.
struct ChartInputs {
    DisplayMode displayMode = DisplayMode::horizontal;
    bool isEquatorialRiseSet = false;
    TrackedObject trackedObject = TrackedObject::none;
    DateTime dateTime;
    double latitude = 0.0;
    double longitude = 0.0;
    double elevation = 0.0; // km
    double lst = 0.0;

    double sunRA = 0.0;
    double sunDec = 0.0;
    double sunAlt = 0.0;
    double sunAz = 0.0;
    double sunHA = 0.0;
    double sunSemiDiameter = 0.0;
    double sunRiseAz = 0.0;
    double sunSetAz = 0.0;
    double sunRiseRA = 0.0;
    double sunRiseDec = 0.0;
    double sunSetRA = 0.0;
    double sunSetDec = 0.0;
    QList<double> sunRAPath;
    QList<double> sunDecPath;
    QList<double> sunAzPath;
    QList<double> sunAltPath;

    double moonRA = 0.0;
    double moonDec = 0.0;
    double moonAlt = 0.0;
    double moonAz = 0.0;
    double moonHA = 0.0;
    double moonSemiDiameter = 0.0;
    double moonIllumination = 0.0;
    double moonElongation = 0.0;
    // Positive while the Moon waxes; its size is 180 minus the elongation.
    double moonSignedElongation = 0.0;
    double moonRiseAz = 0.0;
    double moonSetAz = 0.0;
    double moonRiseRA = 0.0;
    double moonRiseDec = 0.0;
    double moonSetRA = 0.0;
    double moonSetDec = 0.0;
    QList<double> moonRAPath;
    QList<double> moonDecPath;
    QList<double> moonAzPath;
    QList<double> moonAltPath;

    // Keyed mercury .. neptune; an empty map stands for an absent one.
    PlanetValues planetaryRA;
    PlanetValues planetaryDec;
    PlanetValues planetaryAz;
    PlanetValues planetaryAlt;
    std::optional<double> mercuryHA;
    std::optional<double> venusHA;
    std::optional<double> marsHA;
    std::optional<double> jupiterHA;
    std::optional<double> saturnHA;
    std::optional<double> uranusHA;
    std::optional<double> neptuneHA;

    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<double> dsoAlt;
    std::optional<double> dsoAz;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    std::optional<double> starAlt;
    std::optional<double> starAz;

    // Null: the Messier service's loaded list.
    MessierList messierObjects;
    QColor gridColor = QColor::fromRgbF(0, 1, 0, 0.1);
    QColor secondGridColor = QColor::fromRgbF(1, 0, 0, 0.1);

    // Optional inputs of the rise/set, geocentric and event views.
    std::optional<double> dsoHA;
    std::optional<double> starHA;
    std::optional<DateTime> dsoRiseTime;
    std::optional<DateTime> dsoSetTime;
    std::optional<DateTime> starRiseTime;
    std::optional<DateTime> starSetTime;
    std::optional<double> dsoRiseAz;
    std::optional<double> dsoSetAz;
    std::optional<double> starRiseAz;
    std::optional<double> starSetAz;
    std::optional<DateTime> sunRiseTime;
    std::optional<DateTime> sunSetTime;
    std::optional<DateTime> moonRiseTime;
    std::optional<DateTime> moonSetTime;
    QMap<TrackedObject, DateTime> planetaryRiseTime;
    QMap<TrackedObject, DateTime> planetarySetTime;
    QMap<TrackedObject, double> planetaryRiseAz;
    QMap<TrackedObject, double> planetarySetAz;
    QMap<TrackedObject, double> planetaryRiseRA;
    QMap<TrackedObject, double> planetaryRiseDec;
    QMap<TrackedObject, double> planetarySetRA;
    QMap<TrackedObject, double> planetarySetDec;
    std::optional<double> moonAltAtEvent;
    std::optional<double> sunAltAtEvent;
    std::optional<double> moonAzAtEvent;
    std::optional<double> sunAzAtEvent;
    std::optional<double> moonPhaseAtEvent;
    std::optional<double> moonElongationAtEvent;
    std::optional<double> moonRAAtEvent;
    std::optional<double> moonDecAtEvent;
    std::optional<double> sunRAAtEvent;
    std::optional<double> sunDecAtEvent;
    std::optional<double> moonHAAtEvent;
    std::optional<double> sunHAAtEvent;
    std::optional<double> elongationEvent;
    std::optional<DateTime> elongationEventTime;
    std::optional<double> messierPreviewHA;
    std::optional<QString> messierPreviewName;
    QPointer<TelescopeConeAnimation> telescopeCone;
};

// The inputs one snapshot gives: positions, the Moon's phase, the tracked object and the selected
// star and deep-sky object, hour angles from the sidereal time, and the site with its height in
// kilometres. Paths and event values come from the ephemeris page, not from a snapshot.
ChartInputs chartInputsFromSnapshot(const CelestialPositions& snapshot, DisplayMode mode);

// The Earth's shadow on an alt-az chart of these inputs, following the Moon where the chart drew it.
HorizontalShadowInput horizontalShadowInput(const ChartInputs& inputs, QPointF drawnMoon);
