#pragma once

#include <QString>

#include <optional>

// The fixed tuning of a Bahtinov focus run.
struct BahtinovFocusConfig {
    int calibrationFirstSteps = 8;  // first calibration move
    int calibrationMaxSteps = 32;   // calibration moves double up to this
    int readingsPerPoint = 3;       // good readings whose median makes one measurement
    int settleMs = 600;             // wait after each move and after taking up backlash
    int maxServoMoves = 8;
    int maxStepsPerMove = 40;
    int travelLimitSteps = 200;     // largest net displacement from the start
    int backlashSteps = 10;
    int failedReadingLimit = 3;     // the third failed reading of one measurement ends the run
    double minShiftPx = 0.5;        // the smallest error change that counts as a real shift
};

// The in-focus threshold for a calibration: 0.75 px, or 0.6 of a step's shift when that is larger.
double bahtinovInFocusThreshold(std::optional<double> pxPerStep);

// "+" for x >= 0, then two decimals: +0.42, -1.30.
QString formatBahtinovPx(double x);

// The Bahtinov run without focuser or camera: fed with the median error of each measurement, it
// answers the next move. Without a calibration for the frame source it first learns how far the
// central spike moves per step (outward moves of 8, 16, 32), then servos in proportion to the error
// until it lies within the in-focus threshold, refining the calibration on the way.
class BahtinovFocusSearch {
public:
    enum class Next { move, done, failed };

    struct Step {
        Next next = Next::done;
        int delta = 0;          // Next::move
        QString text;           // the status of done and failed
    };

    explicit BahtinovFocusSearch(std::optional<double> pxPerStep = std::nullopt, BahtinovFocusConfig config = {});

    // The first measurement, before any move.
    Step start(double error);
    // The measurement after the move last answered.
    Step measured(double error);
    void moved(int delta) { _position += delta; }

    int position() const { return _position; }
    // The calibration in use (px per step, signed), once there is one.
    std::optional<double> pxPerStep() const { return _pxPerStep; }
    // A calibration was learnt by the last measured() call (for the notice).
    bool justCalibrated() const { return _justCalibrated; }

private:
    enum class Stage { calibrating, servo, finished };

    Step decide();
    Step fail(QString text);

    BahtinovFocusConfig _config;
    Stage _stage = Stage::servo;
    std::optional<double> _pxPerStep;
    int _position = 0;
    double _error = 0;         // the error the next decision works on
    int _calibrationStep = 0;  // the size of the calibration move in flight
    int _lastMove = 0;
    int _servoMoves = 0;
    bool _justCalibrated = false;
};
