// The device state of the hardware, the guide camera and guiding, the guider picture, calibrations
// and watchdogs.
#include "device/vantrel_state.h"

#include "platform/clock.h"

// Hardware, guide camera and guiding.

void VantrelState::updateHwStatus(QMap<QString, bool> presence) {
    // The map is replaced as a whole, so a device missing from the new report is also missing from
    // the state, not kept with its old value.
    _f.hardwarePresence = std::move(presence);
    notify(VantrelConcern::hardware);
}

void VantrelState::updateCurrentHardwareTypes(const QString& cameraType, const QString& mountType) {
    // Both types are stored before the single notification, so a reader woken by it finds a
    // matching pair.
    _f.currentCameraType = cameraType;
    _f.currentMountType = mountType;
    notify(VantrelConcern::hardware);
}

void VantrelState::updateCurrentCameraParams(QMap<QString, qint64> params) {
    _f.currentCameraParams = std::move(params);
    notify(VantrelConcern::hardware);
}

void VantrelState::updateCameraMaxValues(QMap<QString, qint64> values) {
    _f.cameraMaxValues = std::move(values);
    notify(VantrelConcern::hardware);
}

void VantrelState::updateScopeParams(QMap<QString, qint64> params) {
    _f.scopeParams = std::move(params);
    notify(VantrelConcern::hardware);
}

void VantrelState::updateGuiderSettings(QMap<QString, qint64> settings) {
    // The settings replace the earlier map whole, and they are announced as guiding, while the
    // parameter maps above are announced as hardware.
    _f.guiderSettings = std::move(settings);
    notify(VantrelConcern::guiding);
}

void VantrelState::updateGuidingStatus(bool on) {
    // This flag and guiderActive are stored apart; neither setter derives one from the other.
    _f.guidingActive = on;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateGuiderActiveStatus(bool on) {
    _f.guiderActive = on;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateGuideStarState(GuideStarState star) {
    _f.guideStarState = star;
    notify(VantrelConcern::guiding);
}

// Records stay in order of arrival. After each append the oldest ones are removed from the front
// until no more than kDriftCapacity remain, so long guiding sessions do not grow the list without
// end.
void VantrelState::updateDriftData(qint64 raPixels, qint64 decPixels, qint64 raMs, qint64 decMs) {
    // The time is the moment of arrival by the app's clock, not a time from the device.
    // Microseconds become whole milliseconds by integer division, so 1999 becomes 1.
    _f.driftData.append(DriftRecord{{"ra_pixels", raPixels},
                                    {"dec_pixels", decPixels},
                                    {"ra_ms", raMs},
                                    {"dec_ms", decMs},
                                    {"timestamp", Clock::instance().nowUtcMicros() / 1000}});
    while (_f.driftData.size() > kDriftCapacity) _f.driftData.removeFirst();
    notify(VantrelConcern::guiding);
}

void VantrelState::clearDriftPoints() {
    _f.driftData.clear();
    notify(VantrelConcern::guiding);
}

void VantrelState::updateSquareSize(qint64 size) {
    // Size and position of the square are the same fields that updateGuideOverlay() writes, so
    // whichever call comes last decides. Setting them here does not mark the overlay as valid.
    _f.squareSize = size;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateSquarePosition(qint64 x, qint64 y) {
    _f.squareX = x;
    _f.squareY = y;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateGuideOverlay(qint64 x, qint64 y, qint64 size, qint64 originX, qint64 originY, qint64 raAxisX,
                                      qint64 raAxisY, qint64 decAxisX, qint64 decAxisY, qint64 flags) {
    // An overlay equal to the stored one is dropped without a notification. The valid flag has to
    // be part of the test: a first overlay that happens to equal the initial values would
    // otherwise be skipped and never become valid. A field added to the overlay must be compared
    // here as well as stored below, or a change in it alone would be lost.
    if (_f.guideOverlayValid && _f.squareX == x && _f.squareY == y && _f.squareSize == size &&
        _f.overlayOriginX == originX && _f.overlayOriginY == originY && _f.raAxisX == raAxisX &&
        _f.raAxisY == raAxisY && _f.decAxisX == decAxisX && _f.decAxisY == decAxisY && _f.overlayFlags == flags) {
        return;
    }
    _f.squareX = x;
    _f.squareY = y;
    _f.squareSize = size;
    _f.overlayOriginX = originX;
    _f.overlayOriginY = originY;
    _f.raAxisX = raAxisX;
    _f.raAxisY = raAxisY;
    _f.decAxisX = decAxisX;
    _f.decAxisY = decAxisY;
    _f.overlayFlags = flags;
    _f.guideOverlayValid = true;
    notify(VantrelConcern::guiding);
}

// Guider picture.

void VantrelState::updateImageData(QByteArray bytes, qint64 width, qint64 height) {
    // Bytes, width and height change together before the notification, so a reader does not lay
    // new bytes out by the old dimensions.
    _f.guiderFrame = std::move(bytes);
    _f.guiderFrameWidth = width;
    _f.guiderFrameHeight = height;
    _f.imageSource = QStringLiteral("guider");
    notify(VantrelConcern::guiderFrame);
}

void VantrelState::updateImageProvider(std::shared_ptr<const GrayscaleImageProvider> provider) {
    // The provider is shared and constant: whoever still holds the previous one can finish drawing
    // from it after this replacement.
    _f.guiderImageProvider = std::move(provider);
    _f.imageSource = QStringLiteral("guider");
    notify(VantrelConcern::guiderFrame);
}

void VantrelState::updateGuiderDetail(std::optional<GrayRegion> region) {
    // Clearing a detail that is not there is silent; a given region is stored and announced each
    // time, even when it equals the last one.
    if (!region && !_f.guiderDetail) return;
    // The provider must be built before the region is moved into the state below, since it reads
    // the region's bytes and dimensions. Without a region both become empty together.
    _f.guiderDetailProvider =
        region ? std::make_shared<const GrayscaleImageProvider>(region->bytes(), region->width(), region->height())
               : nullptr;
    _f.guiderDetail = std::move(region);
    notify(VantrelConcern::guiderFrame);
}

// Calibrations and watchdogs.

void VantrelState::updateReticleCalibrationStatus(qint64 status, bool decSwapped) {
    _f.reticleCalibrationStatus = status;
    // The same field is also written by updateRADecSwapStatus(), so the later of the two calls
    // decides.
    _f.decSwapped = decSwapped;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateDarkCalibrationStatus(qint64) { notify(VantrelConcern::guiding); }

void VantrelState::updateRADecSwapStatus(bool raSwapped, bool decSwapped) {
    _f.raSwapped = raSwapped;
    _f.decSwapped = decSwapped;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateBacklashStatus(qint64 status) {
    _f.backlashStatus = status;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateAutoBacklash(bool enabled) {
    _f.autoBacklash = enabled;
    notify(VantrelConcern::guiding);
}

// A missing value keeps what is stored, so a caller can report only what it has just measured.
void VantrelState::updateExposureWatchdog(bool active, std::optional<qint64> litMean, std::optional<qint64> exposureUs,
                                          std::optional<QString> mode, std::optional<double> matchX,
                                          std::optional<double> matchY, std::optional<double> radiusFrac) {
    _f.exposureWatchdogActive = active;
    if (litMean) _f.watchdogLitMean = *litMean;
    if (exposureUs) _f.watchdogExposureUs = *exposureUs;
    if (mode) _f.watchdogMode = *mode;
    if (matchX) _f.watchdogMatchX = *matchX;
    if (matchY) _f.watchdogMatchY = *matchY;
    if (radiusFrac) _f.watchdogRadiusFrac = *radiusFrac;
    // This runs after the optionals on purpose of order: a brightness of 120 given together with
    // active false still ends as 0. Mode, match position and radius keep their last values.
    if (!active) {
        _f.watchdogLitMean = 0;
        _f.watchdogExposureUs = 0;
    }
    notify(VantrelConcern::guiding);
}

void VantrelState::updateWatchdogGuide(std::optional<bool> enabled, std::optional<bool> limb,
                                       std::optional<double> illuminationAngle) {
    // The three values are independent, and each is left alone when missing, so one can be
    // switched without knowing the others.
    if (enabled) _f.watchdogGuideEnabled = *enabled;
    if (limb) _f.watchdogLimb = *limb;
    if (illuminationAngle) _f.moonIlluminationAngle = *illuminationAngle;
    notify(VantrelConcern::guiding);
}

void VantrelState::updateProgrammedSettings(int profile) {
    // Profiles run from 0 to 7 and anything else falls back to 0: 7 stays 7, while 8 and -1 both
    // become 0.
    _f.programmedProfile = profile >= 0 && profile <= 7 ? profile : 0;
    notify(VantrelConcern::hardware);
}
