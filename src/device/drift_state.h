#pragma once

#include "platform/change_notifier.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

// One guiding sample. The drift values are the device's raw words (thousandths of a pixel plus
// 30,000), kept unchanged; the guider window decodes them.
struct DriftPoint {
    double raPixels = 0.0;
    double decPixels = 0.0;
    std::int64_t timestamp = 0; // milliseconds since the Unix epoch, when the sample arrived
};

// One entry of the device state's drift data: "ra_pixels", "dec_pixels", "ra_ms", "dec_ms", "timestamp".
using DriftDataEntry = QMap<QString, qint64>;

// The guider's drift history, refilled whole from the device state's drift data.
class DriftState : public ChangeNotifier {
    Q_OBJECT
public:
    explicit DriftState(QObject* parent = nullptr) : ChangeNotifier(parent) {}

    // A copy: later changes of the state do not reach it.
    const QList<DriftPoint> driftPoints() const { return _points; }

    void updateFromVantrelData(const QList<DriftDataEntry>& data);
    void clearDriftPoints();

private:
    QList<DriftPoint> _points;
};
