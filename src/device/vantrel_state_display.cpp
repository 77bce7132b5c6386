// The imager display's states kept with the device state: the image mode, automatic and manual
// previews, live-view levels.
#include "device/vantrel_state.h"

#include "platform/debug_log.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>

namespace {

// Smallest difference that setLiveViewLevels() takes as a change: from 0.5 a step to 0.5003 is
// ignored, a step to 0.501 is stored.
constexpr double kLevelEpsilon = 0.0005;

} // namespace

// Display.

void VantrelState::setImageMode(ImageMode mode) {
    // Setting the same mode again is silent, so callers that changed an image without changing the
    // mode send their own notification.
    if (_f.imageMode == mode) return;
    _f.imageMode = mode;
    notify(VantrelConcern::display);
}

void VantrelState::checkForAutoPreview() {
    // Only images on display count here; a preview held back in lastDSLRPreview does not start an
    // automatic one by itself.
    const bool shown = _f.dslrPreviewImage || _f.ccdPreviewImage;
    if (shown && !_f.manualPreviewArmed && !_f.manualPreviewActive && !_f.autoPreviewShowing &&
        !_f.previewSuppressed) {
        startAutoPreview();
    }
}

void VantrelState::startAutoPreview() {
    // This test is wider than that of checkForAutoPreview(), as hasAnyPreview() also accepts the
    // remembered previews. An automatic preview already showing is not restarted, so its time is
    // not extended.
    if (_f.manualPreviewActive || _f.autoPreviewShowing || !hasAnyPreview()) return;
    _autoPreviewTimer->stop();
    _f.autoPreviewShowing = true;
    setImageMode(ImageMode::preview);
    notify(VantrelConcern::display);
    _autoPreviewTimer->start(kAutoPreviewMs);
}

void VantrelState::endAutoPreview() {
    // A late call on a disposed state must neither change fields nor notify.
    if (_disposed) return;
    _f.autoPreviewShowing = false;
    // Manual mode may have taken over in the meantime; the images then belong to it and must
    // survive.
    if (_f.manualPreviewActive) {
        addDebugMessage(QStringLiteral("State: Not clearing preview images (manual preview active)"));
        notify(VantrelConcern::display);
        return;
    }
    // Both calls set live view and notify on their own; the remembered previews are kept.
    cleardslrPreviewImage();
    clearCCDPreviewImage();
    // Tied to this state: a state dropped within the delay is not notified.
    Timer::singleShot(kAutoPreviewRenotifyMs, this, [this] { notify(VantrelConcern::display); });
}

// Lifts the time limit from the shown preview without entering manual mode, so neither manual flag
// changes.
void VantrelState::keepCapturePreview() {
    _autoPreviewTimer->stop();
    _f.autoPreviewShowing = false;
    setImageMode(ImageMode::preview);
    notify(VantrelConcern::display);
}

// Takes effect with the next arriving preview, through holdArrivedPreview(); until then nothing on
// display changes and no notification is sent.
void VantrelState::armManualPreview() { _f.manualPreviewArmed = true; }

bool VantrelState::activateManualPreview() {
    _autoPreviewTimer->stop();
    // The order of choice is a shown image, then the last DSLR preview, then the last CCD one.
    // With none of them the result is false and the manual flags keep their values.
    if (_f.dslrPreviewImage || _f.ccdPreviewImage) {
        // shown previews are held as they are
    } else if (_f.lastDSLRPreview) {
        _f.dslrPreviewImage = _f.lastDSLRPreview;
    } else if (_f.lastCCDPreview) {
        _f.ccdPreviewImage = _f.lastCCDPreview;
    } else {
        addDebugMessage(QStringLiteral("State: No preview available for manual mode"));
        return false;
    }
    _f.manualPreviewActive = true;
    _f.autoPreviewShowing = false;
    setImageMode(ImageMode::preview);
    notify(VantrelConcern::display);
    return true;
}

void VantrelState::deactivateManualPreview() {
    _f.manualPreviewActive = false;
    _f.manualPreviewArmed = false;
    _autoPreviewTimer->stop();
    // For a short while checkForAutoPreview() starts nothing, so a preview arriving just after the
    // user left manual mode does not open an automatic one.
    _f.previewSuppressed = true;
    _f.dslrPreviewImage.reset();
    _f.ccdPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify(VantrelConcern::display);
    // Tied to this state, so it cannot write into a state that is gone.
    Timer::singleShot(kPreviewSuppressedMs, this, [this] { _f.previewSuppressed = false; });
}

void VantrelState::setLiveViewLevels(double black, double level, double white) {
    const double clampedBlack = std::clamp(black, 0.0, 0.95);
    const double clampedWhite = std::clamp(white, 0.05, 1.0);
    const double clampedLevel = std::clamp(level, 0.2, 2.5);
    bool replaced = false;
    auto take = [&](double& stored, double next) {
        // The clamped value is compared, so a slider pushed beyond its limit causes no further
        // notifications once the limit is stored.
        if (std::abs(stored - next) >= kLevelEpsilon) {
            stored = next;
            replaced = true;
        }
    };
    take(_f.liveViewBlackPoint, clampedBlack);
    take(_f.liveViewWhitePoint, clampedWhite);
    take(_f.liveViewLevel, clampedLevel);
    // White has to stay above black by more than 0.01. With black 0.6 and white 0.3 both are
    // stored first, then white is raised to 0.61. Black ends at 0.95, so the raised white of at
    // most 0.96 stays in range.
    if (!(_f.liveViewWhitePoint > _f.liveViewBlackPoint + 0.01)) {
        _f.liveViewWhitePoint = std::clamp(_f.liveViewBlackPoint + 0.01, 0.05, 1.0);
        notify(VantrelConcern::display);
    } else if (replaced) {
        notify(VantrelConcern::display);
    }
}

void VantrelState::resetLiveViewLevels() {
    // Levels that already count as neutral are left untouched, and no notification is sent.
    if (!hasLiveViewLevelsAdjustment()) return;
    _f.liveViewBlackPoint = 0;
    _f.liveViewWhitePoint = 1;
    _f.liveViewLevel = 1;
    notify(VantrelConcern::display);
}

bool VantrelState::hasAnyPreview() const {
    return _f.dslrPreviewImage || _f.ccdPreviewImage || _f.lastDSLRPreview || _f.lastCCDPreview;
}

bool VantrelState::hasLiveViewLevelsAdjustment() const {
    // Small tolerances keep rounding from counting as an adjustment: a level of 1.0005 is neutral,
    // 1.002 is not.
    return _f.liveViewBlackPoint > 0.001 || _f.liveViewWhitePoint < 0.999 || std::abs(_f.liveViewLevel - 1) > 0.001;
}

bool VantrelState::isAutoPreviewTimerActive() const { return _autoPreviewTimer->isActive(); }
