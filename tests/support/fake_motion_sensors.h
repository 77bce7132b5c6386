/*
 * Hands out streams that replay lists of samples in place of hardware. Each request copies the
 * current list into a new stream, so a test must fill the list before the code under test asks for
 * the sensor. The caller owns the stream; the QPointers kept here turn null once it is destroyed,
 * so cancelled can be read only while it lives.
 */
#pragma once

#include "dashboard/motion_sensors.h"
#include "platform/timer.h"

#include <QList>
#include <QPointer>

#include <memory>

// Motion sensors that play scripted samples, one every 200 ms on the installed (manual) clock,
// and then go quiet. A sensor left absent gives a stream that never reads.
class FakeMotionSensors : public MotionSensors {
public:
    class Stream : public MotionSensorStream {
    public:
        explicit Stream(QList<MotionSample> samples) : _samples(std::move(samples)), _timer(new Timer(this)) {
            connect(_timer, &Timer::timeout, this, [this] {
                // The timer stops one tick after the last sample: three samples, fourth tick.
                if (_samples.isEmpty()) {
                    _timer->stop();
                    return;
                }
                Q_EMIT reading(_samples.takeFirst());
            });
            // An empty list never starts the timer, which is how an absent sensor stays silent.
            if (!_samples.isEmpty()) _timer->startPeriodic(kSamplingPeriodMs);
        }
        void cancel() override {
            cancelled = true;
            _timer->stop();
        }
        bool cancelled = false;

    private:
        QList<MotionSample> _samples;
        Timer* _timer;
    };

    bool hasMagnetometer = true;
    bool hasAccelerometer = true;
    QList<MotionSample> magnetometerSamples;
    QList<MotionSample> accelerometerSamples;
    QPointer<Stream> lastMagnetometer;
    QPointer<Stream> lastAccelerometer;

    std::unique_ptr<MotionSensorStream> magnetometer() override {
        auto stream = std::make_unique<Stream>(hasMagnetometer ? magnetometerSamples : QList<MotionSample>{});
        lastMagnetometer = stream.get();
        return stream;
    }
    std::unique_ptr<MotionSensorStream> accelerometer() override {
        auto stream = std::make_unique<Stream>(hasAccelerometer ? accelerometerSamples : QList<MotionSample>{});
        lastAccelerometer = stream.get();
        return stream;
    }
};
