#pragma once

#include "dashboard/radar_overlay_sources.h"
#include "dashboard/radar_weather_detail.h"
#include "platform/date_time.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Timer;

// The base picture of the overlay's map.
enum class RadarBase { himawari, viirs, skyCam };

// One frame of the infrared cloud loop.
struct HimawariFrame {
    QByteArray png;
    DateTime time; // local
};

// One forecast hour.
struct WxHour {
    DateTime time;                     // local
    double low = 0, mid = 0, high = 0; // cloud cover, %
    double precip = 0;                 // mm
    double temp = 0;                   // °C
    double humidity = 0;               // %
    double wind = 0, gust = 0;         // km/h

    // The clear-sky share in whole percent.
    int clearPercent() const;
};

// The weather overlay's data: the account server's cloud loop, rain radar, base map and hourly
// forecast for the site (a relay setup's own data first, the site-wide path when it has none), the
// loop's one follow-up, the frame animation and the sky camera's refresh. A newer load, a newer
// sky fetch or the overlay's end makes older answers stale.
class RadarOverlayModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 480;
    static constexpr int kFollowUpMs = 2000;
    static constexpr int kBadgeMs = 1400;
    static constexpr int kSkyRefreshMs = 10000;
    static constexpr int kMaxHours = 12;
    static constexpr int kFullLoop = 6;

    struct Answer {
        std::optional<QByteArray> body;
        QMap<QString, QString> headers;
        int status = 0;
    };

    RadarOverlayModel(double latitude, double longitude, RadarWeatherDetail detail,
                      std::shared_ptr<RadarOverlaySources> sources, QObject* parent = nullptr);
    ~RadarOverlayModel() override;

    // Subscribes to the sky camera's preview counter and loads.
    void start();
    // New inputs from the camera pane.
    void update(double latitude, double longitude, RadarWeatherDetail detail);
    // Unsubscribes, stops the timers and the sky session; later answers change nothing.
    void end();
    // The map view's tap: the next base (ignored while loading).
    void toggleBase();

    // Pure parts.
    static std::optional<QList<WxHour>> parseHours(const QJsonValue& value);
    // None when the body fails as a whole (a time beyond the calendar).
    static std::optional<QList<HimawariFrame>> parseHimawariLoop(const std::optional<QByteArray>& body,
                                                                 const QMap<QString, QString>& headers,
                                                                 const DateTime& receivedAt);
    static std::optional<DateTime> headerTime(const QMap<QString, QString>& headers, const QString& name);
    static QList<HimawariFrame> mergeHimawariFrames(const QList<HimawariFrame>& older,
                                                    const QList<HimawariFrame>& newer);
    static bool sameHimawariFrames(const QList<HimawariFrame>& a, const QList<HimawariFrame>& b);
    static QMap<QString, QString> siteQuery(double latitude, double longitude);

    // State.
    double latitude() const { return _lat; }
    double longitude() const { return _lon; }
    RadarWeatherDetail detail() const { return _detail; }
    RadarBase base() const { return _base; }
    bool loading() const { return _loading; }
    const std::optional<QString>& message() const { return _message; }
    const std::optional<QByteArray>& mapImage() const { return _mapImage; }
    const QList<HimawariFrame>& frames() const { return _frames; }
    int frameIndex() const { return _frameIndex; }
    const std::optional<QByteArray>& hourlyRain() const { return _hourlyRain; }
    const std::optional<QByteArray>& dailyRain() const { return _dailyRain; }
    const std::optional<DateTime>& radarTime() const { return _radarTime; }
    const std::optional<DateTime>& dailyRainTime() const { return _dailyRainTime; }
    const std::optional<QByteArray>& skyImage() const { return _skyImage; }
    const std::optional<DateTime>& skyTime() const { return _skyTime; }
    bool skyLoading() const { return _skyLoading; }
    const std::optional<QString>& skyMessage() const { return _skyMessage; }
    const QList<WxHour>& hours() const { return _hours; }
    const std::optional<DateTime>& fetchedAt() const { return _fetchedAt; }
    bool loopBusy() const { return _loopBusy; }
    bool loopBadge() const { return _loopBadge; }
    int loadGeneration() const { return _loadGeneration; }
    bool animating() const;
    bool skyRefreshArmed() const;
    bool followUpPending() const;

    // The shown cloud frame, clamped; none while there are no frames.
    std::optional<DateTime> himawariAt() const;
    std::optional<QByteArray> himawariPng() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<Answer> signedPng(QString kind, QMap<QString, QString> query);
    QCoro::Task<std::optional<QJsonObject>> signedWeather(QMap<QString, QString> query);
    void scheduleHimawariFollowUp(int generation, QMap<QString, QString> query);
    QCoro::Task<> followUpHimawari(int generation, QMap<QString, QString> query);
    void finishHimawariLoopHud();
    void syncHimawariAnimation();
    bool animationWanted() const;
    void syncSkyCamRefresh();
    void armSkyCamTimer();
    void onSkyCamPreviewEpoch();
    QCoro::Task<> fetchSkyCam();
    bool skyWanted() const;
    std::optional<QString> setupId() const;

    double _lat;
    double _lon;
    RadarWeatherDetail _detail;
    std::shared_ptr<RadarOverlaySources> _sources;

    std::optional<QByteArray> _mapImage;
    QList<HimawariFrame> _frames;
    int _frameIndex = 0;
    std::optional<QByteArray> _hourlyRain;
    std::optional<QByteArray> _dailyRain;
    std::optional<DateTime> _radarTime;
    std::optional<DateTime> _dailyRainTime;
    std::optional<QByteArray> _skyImage;
    std::optional<DateTime> _skyTime;
    bool _skyLoading = false;
    std::optional<QString> _skyMessage;
    QList<WxHour> _hours;
    std::optional<DateTime> _fetchedAt;
    std::optional<QString> _message;
    bool _loading = true;
    RadarBase _base = RadarBase::himawari;
    bool _loopBusy = false;
    bool _loopBadge = false;
    Timer* _animation;
    Timer* _followUp;
    Timer* _badgeHide;
    Timer* _skyRefresh;
    int _loadGeneration = 0;
    int _skyGeneration = 0;
    bool _skyRunning = false;
    bool _skyPending = false;
    bool _ended = false;
    QMap<QString, QString> _followUpQuery;
    int _followUpGeneration = 0;
};
