#pragma once

#include <QString>

class AutoFocusController;
class BahtinovFocusController;

// The texts of the autofocus info overlay, from the controller as it stands.
struct AutoFocusReadout {
    QString reading;   // line 1: "HFR 2.31 px" / "Sharp 87 %", or the metric with "—"
    QString detail;    // line 2: "FWHM ..." / "Score ..."
    QString best;      // line 3: "Best ..."
    bool great = false;      // line 1 turns green
    QString metricTag;       // "HFR" or "SHARP", with "·A" while the metric is chosen automatically
    bool tagEnabled = false; // no run in progress
};

AutoFocusReadout autoFocusReadout(const AutoFocusController& controller, bool autoMetric);

// The tone of the Bahtinov error line: the colours of the central spike's verdicts.
enum class BahtinovTone { none, inFocus, far, near };

// The three lines of the Bahtinov info overlay.
struct BahtinovReadout {
    QString error;       // "error +0.42 px" or "error —"
    BahtinovTone tone = BahtinovTone::none;
    QString action;      // the running phase, "in focus", "move +3 steps", ...
    bool actionFailed = false;
    QString confidence;  // "conf 86 %" or "conf —"
};

BahtinovReadout bahtinovReadout(const BahtinovFocusController& controller);
