#pragma once

#include <QtGlobal>

#include <optional>

// How the finder chart moves its centre.
enum class StarChartViewMode {
    tracking,      // follows the requested centre
    horizonLocked, // keeps its hour angle; the right ascension advances with the sidereal time
    manualBrowse,  // stays where the observer's drags put it
};

// The finder chart's centre and its three modes, without a window. The view feeds it its inputs,
// drags and display frames and repaints when an operation answers true. Hours and degrees; the
// wall clock is the process clock, so a test steps it.
class FinderChartState {
public:
    // What the chart is given on each rebuild that moves its centre.
    struct Inputs {
        double centerRA = 12;
        double centerDec = 0;
        double lst = 0;
        bool isTracking = false;
        int recenterToken = 0;
    };

    explicit FinderChartState(const Inputs& inputs);

    double centerRA() const { return _centerRA; }
    double centerDec() const { return _centerDec; }
    StarChartViewMode mode() const { return _mode; }
    double lockedHa() const { return _lockedHa; }
    double anchorLst() const { return _anchorLst; }
    bool isDragging() const { return _isDragging; }
    const Inputs& inputs() const { return _inputs; }

    // A rebuild with new inputs; true when the centre or the mode changed.
    bool update(const Inputs& inputs);
    // One display frame; true when the centre moved.
    bool tick();

    // Drags: dx and dy are the pointer's moves in pixels since the previous event.
    bool beginDrag();
    bool dragHorizontal(double dx);
    bool dragVertical(double dy);
    void endDrag();

    static double normalizeHours(double hours);
    // A difference of hours brought into [-12, 12].
    static double wrapHours(double hours);

private:
    void enterMode(StarChartViewMode mode, std::optional<double> ra = std::nullopt,
                   std::optional<double> dec = std::nullopt);
    void relockHa();
    void renewAnchor(double lst);

    Inputs _inputs;
    double _centerRA;
    double _centerDec;
    StarChartViewMode _mode;
    double _lockedHa = 0;
    double _anchorLst = 0;
    qint64 _anchorWallMicros = 0;
    bool _isDragging = false;
};
