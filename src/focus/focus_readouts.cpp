/*
 * Turns a controller's current state into finished overlay texts, keeping nothing between calls.
 * Both functions only query the controller, so a caller has to ask again after it changes. A
 * quantity that is not available becomes a dash, so each line keeps its label.
 */
#include "focus/focus_readouts.h"

#include "focus/autofocus_controller.h"
#include "focus/bahtinov_focus_controller.h"
#include "platform/formats.h"

#include <cmath>

AutoFocusReadout autoFocusReadout(const AutoFocusController& controller, bool autoMetric) {
    AutoFocusReadout readout;
    // Only the idle phase shows the live reading; a finished, failed or aborted run keeps showing
    // its last measurement.
    const std::optional<FocusReading>& reading =
        controller.phase() == AutoFocusPhase::idle ? controller.liveReading() : controller.lastReading();
    // While the pick box holds no star (or no target) nothing is measured, not even a best so far.
    const double best = reading && !reading->isValid() ? NAN : controller.bestValue().value_or(NAN);
    if (controller.metric() == FocusMetric::hfr) {
        const HfrResult* star = reading ? reading->hfr() : nullptr;
        readout.reading = star ? QStringLiteral("HFR %1 px").arg(toFixed(star->hfr, 2)) : QStringLiteral("HFR —");
        readout.detail = star ? QStringLiteral("FWHM %1 px").arg(toFixed(star->fwhm, 2)) : QStringLiteral("FWHM —");
        readout.best = std::isnan(best) ? QStringLiteral("Best —") : QStringLiteral("Best %1 px").arg(toFixed(best, 2));
        readout.metricTag = QStringLiteral("HFR");
    } else {
        // The percentage comes from the controller's ratio and the score from the reading, so one
        // line can show a dash while the other has a number. A ratio of 1.25 reads 80 %.
        const std::optional<double> ratio = controller.focusRatio();
        const SharpnessResult* target = reading ? reading->sharpness() : nullptr;
        readout.reading = ratio ? QStringLiteral("Sharp %1 %").arg(roundHalfAwayFromZero(100 / *ratio))
                                : QStringLiteral("Sharp —");
        readout.detail = target ? QStringLiteral("Score %1").arg(toFixed(target->score, 2)) : QStringLiteral("Score —");
        readout.best = std::isnan(best) ? QStringLiteral("Best —") : QStringLiteral("Best %1").arg(toFixed(best, 2));
        readout.metricTag = QStringLiteral("SHARP");
    }
    if (autoMetric) readout.metricTag += QStringLiteral("·A");
    readout.great = controller.quality() == FocusQuality::great;
    readout.tagEnabled = !controller.isRunning();
    return readout;
}

BahtinovReadout bahtinovReadout(const BahtinovFocusController& controller) {
    BahtinovReadout readout;
    const std::optional<double> error = controller.errorPx();
    const bool inFocus = controller.isInFocus();
    if (!error) {
        readout.error = QStringLiteral("error —");
    } else {
        readout.error = QStringLiteral("error %1 px").arg(formatBahtinovPx(*error));
        // The focus verdict goes before the sign, so a small error within focus gets neither far
        // nor near. An error of exactly 0 that is not judged in focus counts as far.
        readout.tone = inFocus ? BahtinovTone::inFocus : *error >= 0 ? BahtinovTone::far : BahtinovTone::near;
    }

    readout.actionFailed = controller.phase() == AutoFocusPhase::failed;
    // The order matters: a run's own status hides the advice, and steps are offered only for a
    // known error that is out of focus.
    if (controller.isRunning()) {
        readout.action = controller.message();
    } else if (!error) {
        readout.action = QStringLiteral("steps —");
    } else if (inFocus) {
        readout.action = QStringLiteral("in focus");
    } else if (const std::optional<double> steps = controller.stepsToFocus()) {
        // Rounded before the sign is chosen: 2.6 gives "+3" and -0.4 gives "+0". Negative numbers
        // bring their own minus.
        const qint64 n = roundHalfAwayFromZero(*steps);
        readout.action = QStringLiteral("move %1%2 steps").arg(n >= 0 ? QStringLiteral("+") : QString()).arg(n);
    } else {
        readout.action = QStringLiteral("steps — ● calibrates");
    }

    const std::optional<BahtinovResult>& result = controller.result();
    // The missing result is tested first, which keeps the state and confidence calls from
    // dereferencing an empty optional.
    readout.confidence = !result || result->state() == BahtinovFocusState::unknown
                             ? QStringLiteral("conf —")
                             : QStringLiteral("conf %1 %").arg(roundHalfAwayFromZero(result->confidence() * 100));
    return readout;
}
