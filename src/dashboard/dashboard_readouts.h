#pragma once

#include "dashboard/radar_weather_detail.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// What the dashboard's tiles show, decided from plain values so that the panel only draws. The
// colour roles are the dashboard's five plus the dim white of an unknown status word.
enum class DashRole { good, warning, alarm, neutral, inactive, dim };

enum class DashTileKind { gauge, icon, cloudLayers, network };
enum class DashIcon { none, waterDrop, air, waves, bolt, link, linkOff, compass, verticalArrows, autoExposure, timer };

// The sky camera's editable fields, in wire-id order.
enum class CamField { autoMode = 0, gain = 1, gamma = 2, exp = 3 };
QString camFieldCaption(CamField field);

struct DashTile {
    DashTileKind kind = DashTileKind::icon;
    QString label;
    QString text = QStringLiteral("--");
    bool hasValue = false; // the text is a value (white) rather than "--"
    std::optional<double> fraction;
    DashRole role = DashRole::inactive;
    DashIcon icon = DashIcon::none;
    QString bigText; // shown instead of the icon
    QString secondLine;
    DashRole secondRole = DashRole::inactive;
    bool highlighted = false;
    double opacity = 1;
    std::optional<RadarWeatherDetail> detail; // a tap toggles this weather detail
    std::optional<CamField> camField;         // a tap opens the picker on this field
    // Cloud layers: low, middle, high cover in percent.
    std::array<std::optional<double>, 3> covers{};
    // Network.
    QString rxText, txText;
    QList<double> rxHistory, txHistory;
    DashRole rxRole = DashRole::inactive, txRole = DashRole::inactive;
};

struct SkyCamValues {
    quint8 mode = 1;
    quint16 gain = 0;
    quint16 gamma = 100;
    quint16 exposure = 625;
};

// Everything the rows are made from, read from the device state at one moment.
struct DashboardSnapshot {
    bool connected = false;
    bool weatherFresh = false;
    bool computerFresh = false;
    bool mountValid = false;
    bool mountHardwarePresent = false; // the hardware status's "mount" entry (missing counts true)
    RadarWeatherDetail detail = RadarWeatherDetail::none;

    std::optional<double> temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh, precipitation;

    std::optional<double> cpuPercent, cpuTemperature, supplyVolts;
    std::optional<qint64> ramUsed, ramTotal, throttleFlags, rxRate, txRate;
    QList<double> rxHistory, txHistory;

    qint64 mountStatus = 0;
    QString mountDriver;
    double battery = 0, mountTemperature = 0, raHours = 0, decDegrees = 0;

    bool camLive = false;
    bool camCanEdit = false;
    std::optional<SkyCamValues> cam;
};

struct DashboardRows {
    QList<DashTile> wx, cpu, mount, cam;
};

DashboardRows buildDashboardRows(const DashboardSnapshot& s);

struct DashWord {
    QString text;
    DashRole role;
    friend bool operator==(const DashWord&, const DashWord&) = default;
};

DashWord describeMountStatus(qint64 code);
DashWord describeThrottle(qint64 flags);
QString formatRate(double bytesPerSecond);
// First line, second line.
std::pair<QString, QString> splitRa(double hours);
std::pair<QString, QString> splitDec(double degrees);
QString formatRain(double mm);
// alarm from alarmAt, warning from warningAt, else good.
DashRole roleAtLeast(double value, double alarmAt, double warningAt);
