/*
 * Turns presses of a pad with four arrows and a centre button into mount moves, focuser runs, zoom
 * steps or guiding commands. setInputs stores what the pane shows, joystickMode picks one mode
 * from it, and tapDirection and tapCenter act by that mode. Mount, nudge and focus moves are
 * latched: a tap starts the motion and remembers its direction, and the same arrow, the centre
 * button, a change of mode or the destructor sends the stop. The other modes only flash the arrow
 * briefly. Guiding starts from stored preferences, which pass through a QVariantMap into
 * GuidingSettings.
 */
#include "camera_pane/joystick.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// These texts go to the device's control checks and are also returned by joystickControlAction, so
// both name an action in the same words.
const QString kJoystickMountReason = QStringLiteral("Moving the mount");
const QString kJoystickFocusReason = QStringLiteral("Focusing");

// The focuser codes as the device takes them: 1 fast outward, 2 fast inward, 3 slow outward,
// 4 slow inward; the log names what the code does.
QString joystickFocusText(JoystickDirection direction) {
    switch (direction) {
    case JoystickDirection::none: return QStringLiteral("focus stop");
    case JoystickDirection::up: return QStringLiteral("Fast Forward");
    case JoystickDirection::down: return QStringLiteral("Fast Backward");
    case JoystickDirection::left: return QStringLiteral("Slow Forward");
    case JoystickDirection::right: return QStringLiteral("Slow Backward");
    }
    return {};
}

// The fallback stands in when the checked read holds no value. A stored but unknown word is passed
// on, and loadGuiderSettings maps it to its own default.
QString joystickTextSetting(const Preferences& prefs, const char* key, const char* fallback) {
    return prefs.getString(QString::fromLatin1(key)).checked(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
}
// Counts, pulses and ranges of the guider: never negative; a stored value out of range gives the default.
constexpr IncomingRange kJoystickCountRange{0, 1e9};
// Guiding gains.
constexpr IncomingRange kJoystickGainRange{-1e6, 1e6};

// Aperture and focal length pass a range of their own; the other callers rely on the default range
// for counts.
qint64 joystickIntSetting(const Preferences& prefs, const char* key, qint64 fallback,
                          IncomingRange range = kJoystickCountRange) {
    const QString name = QString::fromLatin1(key);
    const PreferenceRead<qint64> read = prefs.getInt(name);
    read.checked(name);
    return checkedPreference(read, range, name).value_or(fallback);
}
double joystickDoubleSetting(const Preferences& prefs, const char* key, double fallback) {
    const QString name = QString::fromLatin1(key);
    const PreferenceRead<double> read = prefs.getDouble(name);
    read.checked(name);
    return checkedPreference(read, kJoystickGainRange, name).value_or(fallback);
}
bool joystickBoolSetting(const Preferences& prefs, const char* key, bool fallback) {
    return prefs.getBool(QString::fromLatin1(key)).checked(QString::fromLatin1(key)).value_or(fallback);
}
// The high byte stands for plus and the low byte for minus: both give 0xFFFF = 65535, plus alone
// 65280, minus alone 255, neither 0.
int joystickDirectionMask(bool plus, bool minus) {
    return (plus ? 0xFF00 : 0) | (minus ? 0x00FF : 0);
}

// Nobody awaits this task, so it logs its own exceptions. Both arguments are taken by value
// because they must outlive the call that started it.
QCoro::Task<> joystickReportGuidingStart(std::shared_ptr<PaneImagingDevice> device, GuidingSettings settings) {
    try {
        const bool started = co_await device->startGuiding(settings);
        addDebugMessage(started ? QStringLiteral("Guiding started successfully with custom settings")
                                : QStringLiteral("Failed to start guiding"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting guiding: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

// Right is 3 and left is 4 for the mount. The code for none, 0, is what the pad sends to stop a
// move.
int mountJoystickCode(JoystickDirection direction) {
    switch (direction) {
    case JoystickDirection::none: return 0;
    case JoystickDirection::up: return 1;
    case JoystickDirection::down: return 2;
    case JoystickDirection::right: return 3;
    case JoystickDirection::left: return 4;
    }
    return 0;
}

// The enum's own numbers go to the focuser unchanged, so reordering JoystickDirection would change
// what the arrows do.
int focuserCode(JoystickDirection direction) {
    return int(direction);
}

// The modes without a reason are those whose arrows tapDirection handles without calling
// requireControl.
std::optional<QString> joystickControlAction(JoystickMode mode) {
    switch (mode) {
    case JoystickMode::mount:
    case JoystickMode::guiderNudge:
        return kJoystickMountReason;
    case JoystickMode::focus:
        return kJoystickFocusReason;
    case JoystickMode::bahtinov:
    case JoystickMode::zoom:
    case JoystickMode::guiding:
        break;
    }
    return std::nullopt;
}

// The first flag that is set wins: with focus and guider both active the pad focuses. Autoguiding
// matters only when none of the three modes above applies and the guider is active.
JoystickMode joystickMode(const JoystickInputs& in, bool autoguiding) {
    if (in.isBahtinovMode) return JoystickMode::bahtinov;
    if (in.isFocusMode) return JoystickMode::focus;
    if (in.isZoomMode) return JoystickMode::zoom;
    if (in.isGuiderActive) return autoguiding ? JoystickMode::guiding : JoystickMode::guiderNudge;
    return JoystickMode::mount;
}

// ---- Handlers ----

void JoystickHandlers::handleFocusDirection(PaneImagingDevice& device, JoystickDirection direction, FocuserType focuser) {
    // Direction none is sent as well and means stop, so the caller must name the focuser that was
    // started, not the one on view.
    const int code = focuserCode(direction);
    if (focuser == FocuserType::imager) device.sendMountImagerFocuser(code);
    else device.sendMountGuiderFocuser(code);
    addDebugMessage((focuser == FocuserType::imager ? QStringLiteral("Imager ") : QStringLiteral("Guider ")) +
                    joystickFocusText(direction));
}

// None cycles the zoom level instead of moving the cursor. Without a controller the call does
// nothing.
void JoystickHandlers::handleZoomDirection(JoystickDirection direction, ZoomController* zoom) {
    if (!zoom) return;
    switch (direction) {
    case JoystickDirection::up: zoom->moveCursor(ZoomController::Direction::up); return;
    case JoystickDirection::down: zoom->moveCursor(ZoomController::Direction::down); return;
    case JoystickDirection::left: zoom->moveCursor(ZoomController::Direction::left); return;
    case JoystickDirection::right: zoom->moveCursor(ZoomController::Direction::right); return;
    case JoystickDirection::none: zoom->cycleZoomLevel(); return;
    }
}

// Used for arrow taps during autoguiding when no position callback is set; it writes a log line
// and sends nothing to the device.
void JoystickHandlers::handleGuiderDirection(JoystickDirection direction) {
    switch (direction) {
    case JoystickDirection::up: addDebugMessage(QStringLiteral("Guider: Up")); return;
    case JoystickDirection::down: addDebugMessage(QStringLiteral("Guider: Down")); return;
    case JoystickDirection::left: addDebugMessage(QStringLiteral("Guider: Left")); return;
    case JoystickDirection::right: addDebugMessage(QStringLiteral("Guider: Right")); return;
    case JoystickDirection::none: addDebugMessage(QStringLiteral("Guider: Stop")); return;
    }
}

void JoystickHandlers::handleGuiderJoystick(std::shared_ptr<PaneImagingDevice> device, JoystickDirection direction,
                                            const std::function<void(QPointF)>& onPositionChanged,
                                            std::optional<QPointF> position, QSizeF size, bool isGuiderActive) {
    // The pad itself reaches this method only in the two guider modes, which already require the
    // flag, so the check matters for direct callers.
    if (!isGuiderActive) {
        addDebugMessage(QStringLiteral("Guider mode is not active - cannot perform guiding operations"));
        return;
    }
    // The y axis grows downwards, so up is -1. Each tap shifts the position by one unit.
    switch (direction) {
    case JoystickDirection::up: shiftZoomPosition(0, -1, onPositionChanged, position, size); return;
    case JoystickDirection::down: shiftZoomPosition(0, 1, onPositionChanged, position, size); return;
    case JoystickDirection::left: shiftZoomPosition(-1, 0, onPositionChanged, position, size); return;
    case JoystickDirection::right: shiftZoomPosition(1, 0, onPositionChanged, position, size); return;
    case JoystickDirection::none: break;
    }
    // Reached only for none, since the arrows return above. The task is not awaited; it keeps its
    // own reference to the device and logs its own errors.
    toggleGuiding(std::move(device));
}

void JoystickHandlers::shiftZoomPosition(double dx, double dy, const std::function<void(QPointF)>& onPositionChanged,
                                         std::optional<QPointF> position, QSizeF size) {
    // Without a position the shift starts from the centre: left on a 640 x 480 size gives (319,
    // 240).
    const double x = position ? position->x() : size.width() / 2;
    const double y = position ? position->y() : size.height() / 2;
    // The upper bound is raised to at least 0 because std::clamp needs low <= high, and a default
    // QSizeF has the size -1 x -1.
    const double nx = std::clamp(x + dx, 0.0, std::max(0.0, size.width()));
    const double ny = std::clamp(y + dy, 0.0, std::max(0.0, size.height()));
    // The new position is not kept here. The next tap moves on from it only if the owner passes it
    // back as zoomPosition through setInputs.
    if (onPositionChanged) onPositionChanged(QPointF(nx, ny));
    addDebugMessage(QStringLiteral("Guider zoom position shifted: (%1, %2)").arg(qint64(nx)).arg(qint64(ny)));
}

QVariantMap JoystickHandlers::fallbackGuiderSettings() {
    // Used as a whole when loading throws, and not the same as the defaults for single absent
    // keys: the aperture is 200 here but 35 there. It must hold each number that
    // guidingSettingsFrom reads, or the conversion throws.
    return {{QStringLiteral("guideRate"), 2},        {QStringLiteral("squareSize"), 1},
            {QStringLiteral("thresholdAlgorithm"), 1}, {QStringLiteral("aperture"), 200},
            {QStringLiteral("focalLength"), 1000},   {QStringLiteral("dithering"), false},
            {QStringLiteral("ditheringRange"), 0},   {QStringLiteral("raDirections"), 65535},
            {QStringLiteral("decDirections"), 65535}, {QStringLiteral("raFrames"), 1},
            {QStringLiteral("decFrames"), 1},        {QStringLiteral("raPropGain"), 50.0},
            {QStringLiteral("decPropGain"), 50.0},   {QStringLiteral("raIntGain"), 50.0},
            {QStringLiteral("decIntGain"), 50.0},    {QStringLiteral("raMaxPulse"), 100},
            {QStringLiteral("decMaxPulse"), 100},    {QStringLiteral("raMinPulse"), 1},
            {QStringLiteral("decMinPulse"), 1}};
}

QVariantMap JoystickHandlers::loadGuiderSettings() {
    try {
        const Preferences& p = Preferences::instance();
        const QString rateText = joystickTextSetting(p, "lin_guider_settings_guide_rate", "x50");
        // The words are the stored form and the numbers are what ends up in GuidingSettings.
        static const QMap<QString, int> kRates{{QStringLiteral("x100"), 4}, {QStringLiteral("x75"), 3},
                                               {QStringLiteral("x50"), 2},  {QStringLiteral("x25"), 1},
                                               {QStringLiteral("x12"), 0}};
        static const QMap<QString, int> kSquares{{QStringLiteral("size16"), 0}, {QStringLiteral("size32"), 1},
                                                 {QStringLiteral("size64"), 2}, {QStringLiteral("size128"), 3}};
        static const QMap<QString, int> kThresholds{
            {QStringLiteral("smart"), 0}, {QStringLiteral("auto"), 1}, {QStringLiteral("noThreshold"), 2}};
        // "x75" gives 3; an unknown word gives 2, the same as "x50".
        const int rate = kRates.value(rateText, 2);
        QVariantMap map;
        map[QStringLiteral("guideRate")] = rate;
        map[QStringLiteral("squareSize")] =
            kSquares.value(joystickTextSetting(p, "lin_guider_settings_square_size", "size32"), 1);
        map[QStringLiteral("thresholdAlgorithm")] =
            kThresholds.value(joystickTextSetting(p, "lin_guider_settings_threshold_algorithm", "smart"), 0);
        map[QStringLiteral("aperture")] =
            joystickIntSetting(p, "lin_guider_settings_aperture", 35, kIncomingOpticsMillimetres);
        map[QStringLiteral("focalLength")] =
            joystickIntSetting(p, "lin_guider_settings_focal_length", 200, kIncomingOpticsMillimetres);
        map[QStringLiteral("dithering")] = joystickBoolSetting(p, "lin_guider_settings_dithering", true);
        map[QStringLiteral("ditheringRange")] = joystickIntSetting(p, "lin_guider_settings_dithering_range", 5);
        // With plus switched off and minus on, the mask is 0x00FF = 255.
        map[QStringLiteral("raDirections")] =
            joystickDirectionMask(joystickBoolSetting(p, "lin_guider_finetune_ra_plus_directions", true),
                                  joystickBoolSetting(p, "lin_guider_finetune_ra_minus_directions", true));
        map[QStringLiteral("decDirections")] =
            joystickDirectionMask(joystickBoolSetting(p, "lin_guider_finetune_dec_plus_directions", true),
                                  joystickBoolSetting(p, "lin_guider_finetune_dec_minus_directions", true));
        map[QStringLiteral("raFrames")] = joystickIntSetting(p, "lin_guider_finetune_ra_frames", 1);
        map[QStringLiteral("decFrames")] = joystickIntSetting(p, "lin_guider_finetune_dec_frames", 1);
        map[QStringLiteral("raPropGain")] = joystickDoubleSetting(p, "lin_guider_finetune_ra_prop_gain", 10.0);
        map[QStringLiteral("decPropGain")] = joystickDoubleSetting(p, "lin_guider_finetune_dec_prop_gain", 10.0);
        map[QStringLiteral("raIntGain")] = joystickDoubleSetting(p, "lin_guider_finetune_ra_int_gain", 0.0);
        map[QStringLiteral("decIntGain")] = joystickDoubleSetting(p, "lin_guider_finetune_dec_int_gain", 0.0);
        map[QStringLiteral("raMaxPulse")] = joystickIntSetting(p, "lin_guider_finetune_ra_max_pulse", 5000);
        map[QStringLiteral("decMaxPulse")] = joystickIntSetting(p, "lin_guider_finetune_dec_max_pulse", 5000);
        map[QStringLiteral("raMinPulse")] = joystickIntSetting(p, "lin_guider_finetune_ra_min_pulse", 2);
        map[QStringLiteral("decMinPulse")] = joystickIntSetting(p, "lin_guider_finetune_dec_min_pulse", 2);
        // Logs the stored word beside the number used, which shows when an unknown word fell back
        // to 2.
        addDebugMessage(QStringLiteral("Loaded guide rate: ") + rateText + QStringLiteral(" (value: %1)").arg(rate));
        return map;
    } catch (const std::exception& error) {
        // One exception discards the whole map, including what was already read, so loaded values
        // and fallback values never mix.
        addDebugMessage(QStringLiteral("Error loading guider settings: ") + QString::fromUtf8(error.what()));
        return fallbackGuiderSettings();
    }
}

// Turns the map into the device's integers. One bad entry throws, and toggleGuiding then logs the
// error and does not start guiding.
GuidingSettings JoystickHandlers::guidingSettingsFrom(const QVariantMap& m) {
    const auto integer = [&](const char* key) {
        const QVariant value = m.value(QString::fromLatin1(key));
        bool ok = false;
        // A missing key gives an invalid QVariant, which leaves ok false. Loaded counts stop at
        // 1e9, below the int maximum of 2147483647, so they fit.
        const int result = value.toInt(&ok);
        if (!ok) throw std::runtime_error(std::string("bad value for ") + key);
        return result;
    };
    const auto gain = [&](const char* key) {
        bool ok = false;
        const double value = m.value(QString::fromLatin1(key)).toDouble(&ok);
        // Infinity and NaN must be caught before std::lround, whose result for them is
        // unspecified.
        if (!ok || !std::isfinite(value)) throw std::runtime_error(std::string("bad value for ") + key);
        // Gains are stored with fractions but sent as whole numbers, halves rounded away from
        // zero: 10.4 becomes 10 and 0.5 becomes 1.
        return int(std::lround(value));
    };
    GuidingSettings s;
    s.guideRate = integer("guideRate");
    s.squareSize = integer("squareSize");
    s.thresholdAlgorithm = integer("thresholdAlgorithm");
    s.aperture = integer("aperture");
    s.focalLength = integer("focalLength");
    // Not checked like the numbers: a missing entry simply reads as false.
    s.dithering = m.value(QStringLiteral("dithering")).toBool();
    s.ditheringRange = integer("ditheringRange");
    s.raDirections = integer("raDirections");
    s.decDirections = integer("decDirections");
    s.raFrames = integer("raFrames");
    s.decFrames = integer("decFrames");
    s.raPropGain = gain("raPropGain");
    s.decPropGain = gain("decPropGain");
    s.raIntGain = gain("raIntGain");
    s.decIntGain = gain("decIntGain");
    s.raMaxPulse = integer("raMaxPulse");
    s.decMaxPulse = integer("decMaxPulse");
    s.raMinPulse = integer("raMinPulse");
    s.decMinPulse = integer("decMinPulse");
    return s;
}

QCoro::Task<> JoystickHandlers::toggleGuiding(std::shared_ptr<PaneImagingDevice> device) {
    try {
        const VantrelState* state = device->state();
        // Thrown only to reach the handler below, which turns it into a log line; the caller sees
        // no exception.
        if (!state) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
        // The device state at the moment of the tap decides between stop and start; the pad keeps
        // no guiding flag of its own.
        if (state->guidingActive()) {
            addDebugMessage(QStringLiteral("Stopping guiding..."));
            device->stopGuiding();
            addDebugMessage(QStringLiteral("Guiding stopped"));
            co_return;
        }
        addDebugMessage(QStringLiteral("Starting guiding..."));
        addDebugMessage(QStringLiteral("Loading guider settings..."));
        const QVariantMap map = loadGuiderSettings();
        addDebugMessage(QStringLiteral("Starting guiding with loaded settings..."));
        // Converted before anything is sent, so a bad value ends the start here.
        const GuidingSettings settings = guidingSettingsFrom(map);
        // Reads the map, not the converted settings, so the log shows a gain of 10.4 although 10
        // is sent.
        const auto text = [&](const char* key) { return map.value(QString::fromLatin1(key)).toString(); };
        addDebugMessage(QStringLiteral("Settings: Guide Rate: ") + text("guideRate") + QStringLiteral(", Square Size: ") +
                        text("squareSize") + QStringLiteral(", Aperture: ") + text("aperture") +
                        QStringLiteral("mm, Focal: ") + text("focalLength") + QStringLiteral("mm"));
        // Printed in hexadecimal, so both directions allowed read as ffff.
        addDebugMessage(QStringLiteral("Direction flags: RA=") + QString::number(settings.raDirections, 16) +
                        QStringLiteral(", DEC=") + QString::number(settings.decDirections, 16));
        addDebugMessage(QStringLiteral("Fine tune: RA Prop=") + text("raPropGain") + QStringLiteral(", RA Int=") +
                        text("raIntGain") + QStringLiteral(", DEC Prop=") + text("decPropGain") +
                        QStringLiteral(", DEC Int=") + text("decIntGain"));
        // Not awaited: this task ends without the device's answer, which the other coroutine logs
        // when it comes.
        joystickReportGuidingStart(device, settings);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error toggling guiding: ") + QString::fromUtf8(error.what()));
    }
    co_return;
}

// ---- The pad ----

Joystick::Joystick(std::shared_ptr<PaneImagingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)), _flashTimer(new Timer(this)) {
    // Ends a flash. Stopping the timer first makes it fire once for each triggerFlash, and the
    // notification lets the view unlight the arrow.
    connect(_flashTimer, &Timer::timeout, this, [this] {
        _flashTimer->stop();
        _flashDirection = JoystickDirection::none;
        notifyListeners();
    });
}

Joystick::~Joystick() {
    // A latched move would otherwise go on after the pad is gone. Going through run keeps a
    // std::exception from leaving the destructor.
    run("stopping the latched moves", [this] { resetAllDirectionStates(); });
}

// A return inside the step leaves only the step, so the caller still goes on to its
// notifyListeners after a refusal or an error.
void Joystick::run(const char* what, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Joystick: ") + QLatin1String(what) + QStringLiteral(" failed: ") +
                        QString::fromUtf8(error.what()));
    }
}

bool Joystick::autoguiding() const {
    const VantrelState* state = _device->state();
    // Without a device state the pad counts as not guiding.
    return state && state->guidingActive();
}

// Worked out anew on each call, because guiding can start or stop between two taps without a call
// of setInputs.
JoystickMode Joystick::mode() const {
    return joystickMode(_in, autoguiding());
}

// The first call has nothing to compare with and so never counts as a change. Later calls stop a
// latched move when the mode flags differ.
void Joystick::setInputs(JoystickInputs inputs) {
    // Another focuser shown while one moves counts as a new mode: the moving one gets its stop.
    const bool modeChanged = _hasInputs && (inputs.isFocusMode != _in.isFocusMode || inputs.isZoomMode != _in.isZoomMode ||
                                            inputs.isBahtinovMode != _in.isBahtinovMode ||
                                            inputs.isGuiderActive != _in.isGuiderActive ||
                                            (inputs.focuserType != _in.focuserType && _focusDirection != JoystickDirection::none));
    // The owner can stop a move by setting currentDirection back to none. A change to another
    // arrow starts nothing here.
    const bool directionCleared = _hasInputs && inputs.currentDirection != _in.currentDirection &&
                                  inputs.currentDirection == JoystickDirection::none;
    _in = std::move(inputs);
    _hasInputs = true;
    // The new inputs are already in place, so the reset must rely on the remembered _focusFocuser
    // and not on the focuser type just stored.
    if (modeChanged || directionCleared) run("resetting the latches", [this] { resetAllDirectionStates(); });
    notifyListeners();
}

void Joystick::sendMount(int code) {
    _device->sendMountJoystickControl(code);
}

void Joystick::reportDirection(JoystickDirection direction) {
    if (_in.onDirectionChanged) _in.onDirectionChanged(direction);
}

// Restarting the timer gives a second tap its full kFlashMs, instead of ending with the first
// flash.
void Joystick::triggerFlash(JoystickDirection arrow) {
    _flashDirection = arrow;
    _flashTimer->stop();
    _flashTimer->start(kFlashMs);
}

void Joystick::resetAllDirectionStates() {
    // The latches are read before they are cleared below, since they decide what has to be
    // stopped.
    const bool focusLatched = _focusDirection != JoystickDirection::none;
    const bool anyLatched = _mountDirection != JoystickDirection::none ||
                            _guiderMountDirection != JoystickDirection::none || focusLatched;
    const FocuserType focuser = _focusFocuser;
    _mountDirection = _guiderMountDirection = _focusDirection = _flashDirection = JoystickDirection::none;
    _flashTimer->stop();
    // With nothing latched the device gets no command, so a mere change of mode does not send a
    // stop. With any latch the mount stop goes out, even if only the focuser was moving.
    if (anyLatched) {
        sendMount(0);
        if (focusLatched) JoystickHandlers::handleFocusDirection(*_device, JoystickDirection::none, focuser);
        _device->setMountNudgeActive(false);
    }
}

void Joystick::tapDirection(JoystickDirection arrow) {
    // None is not an arrow; the centre button has its own path in tapCenter.
    if (arrow == JoystickDirection::none || _in.lockedReason) return;
    run("moving", [&] {
        switch (mode()) {
        case JoystickMode::bahtinov:
            // While a focus run is on, the arrows do nothing in this mode.
            if (_in.isFocusRunning) return;
            reportDirection(arrow);
            triggerFlash(arrow);
            JoystickHandlers::handleZoomDirection(arrow, _in.zoomController);
            break;
        case JoystickMode::zoom:
            reportDirection(arrow);
            triggerFlash(arrow);
            JoystickHandlers::handleZoomDirection(arrow, _in.zoomController);
            break;
        case JoystickMode::focus:
            if (_in.isFocusRunning || !_device->requireControl(kJoystickFocusReason)) return;
            // A second tap on the latched arrow is the stop, sent to the focuser that was started.
            if (arrow == _focusDirection) {
                JoystickHandlers::handleFocusDirection(*_device, JoystickDirection::none, _focusFocuser);
                _focusDirection = JoystickDirection::none;
                reportDirection(JoystickDirection::none);
                break;
            }
            // Another arrow stops the old run before the new one starts: with up latched, left
            // sends the stop and then the slow move.
            if (_focusDirection != JoystickDirection::none)
                JoystickHandlers::handleFocusDirection(*_device, JoystickDirection::none, _focusFocuser);
            JoystickHandlers::handleFocusDirection(*_device, arrow, _in.focuserType);
            // Called when a manual run starts, not when one is stopped.
            if (_in.onManualFocus) _in.onManualFocus();
            _focusDirection = arrow;
            // The focuser on view can change while this one moves, so the one started is
            // remembered for its stop.
            _focusFocuser = _in.focuserType;
            reportDirection(arrow);
            break;
        case JoystickMode::guiding:
            triggerFlash(arrow);
            // With a callback the arrow shifts the zoom position by one unit; without one it is
            // only logged.
            if (_in.onZoomPositionChanged)
                JoystickHandlers::handleGuiderJoystick(_device, arrow, _in.onZoomPositionChanged, _in.zoomPosition,
                                                       _in.screenSize, _in.isGuiderActive);
            else JoystickHandlers::handleGuiderDirection(arrow);
            break;
        case JoystickMode::guiderNudge:
            if (!_device->requireControl(kJoystickMountReason)) return;
            // The stop comes before the idle and guiding checks, so those two can refuse only a
            // start.
            if (arrow == _guiderMountDirection) {
                sendMount(0);
                _device->setMountNudgeActive(false);
                _guiderMountDirection = JoystickDirection::none;
                triggerFlash(arrow);
                break;
            }
            // A refusal returns before anything is sent, so the latch stays as it was.
            if (!_device->requireMountIdle(kJoystickMountReason) || !_device->requireGuidingStopped(kJoystickMountReason))
                return;
            // A change of direction sends a stop in between: with up latched, right sends 0 and
            // then 3.
            if (_guiderMountDirection != JoystickDirection::none) sendMount(0);
            // The nudge flag is set before the move is sent and cleared after the stop, so it
            // covers the whole motion.
            _device->setMountNudgeActive(true);
            sendMount(mountJoystickCode(arrow));
            _guiderMountDirection = arrow;
            triggerFlash(arrow);
            break;
        case JoystickMode::mount:
            if (!_device->requireControl(kJoystickMountReason)) return;
            if (arrow == _mountDirection) {
                sendMount(0);
                _device->setMountNudgeActive(false);
                _mountDirection = JoystickDirection::none;
                break;
            }
            if (!_device->requireMountIdle(kJoystickMountReason) || !_device->requireGuidingStopped(kJoystickMountReason))
                return;
            // The latch is set before the command goes out. Should the sending throw, a second tap
            // or a reset still knows that it has to send the stop.
            _mountDirection = arrow;
            reportDirection(arrow);
            _device->setMountNudgeActive(true);
            sendMount(mountJoystickCode(arrow));
            break;
        }
    });
    notifyListeners();
}

void Joystick::tapCenter() {
    if (_in.lockedReason) return;
    run("the centre button", [&] {
        switch (mode()) {
        case JoystickMode::bahtinov:
            if (_in.onBahtinovCenter) _in.onBahtinovCenter();
            break;
        case JoystickMode::focus:
            // The centre starts the autofocus only when no arrow is latched and a callback is set.
            // In the other cases it works as the stop button.
            if (_focusDirection == JoystickDirection::none && _in.onAutoFocusCenter) {
                _in.onAutoFocusCenter();
                break;
            }
            if (!_device->requireControl(kJoystickFocusReason)) return;
            // The stop goes to the focuser that was started, whichever picture is shown now.
            JoystickHandlers::handleFocusDirection(*_device, JoystickDirection::none, _focusFocuser);
            _focusDirection = JoystickDirection::none;
            reportDirection(JoystickDirection::none);
            break;
        case JoystickMode::zoom:
            if (_in.zoomController) _in.zoomController->cycleZoomLevel();
            break;
        case JoystickMode::guiding:
        case JoystickMode::guiderNudge:
            // A latched nudge is stopped first and guiding is left alone; only a press with
            // nothing latched goes on to toggle guiding.
            if (_guiderMountDirection != JoystickDirection::none) {
                sendMount(0);
                _device->setMountNudgeActive(false);
                _guiderMountDirection = JoystickDirection::none;
                addDebugMessage(QStringLiteral("Guider: Stopped direction movement"));
                break;
            }
            // Direction none makes the handler start or stop guiding.
            JoystickHandlers::handleGuiderJoystick(_device, JoystickDirection::none, _in.onZoomPositionChanged,
                                                   _in.zoomPosition, _in.screenSize, _in.isGuiderActive);
            break;
        case JoystickMode::mount:
            if (!_device->requireControl(kJoystickMountReason)) return;
            // The stop is sent even when this pad has no direction latched.
            sendMount(0);
            _device->setMountNudgeActive(false);
            _mountDirection = JoystickDirection::none;
            reportDirection(JoystickDirection::none);
            break;
        }
    });
    notifyListeners();
}

// Modes with latched moves keep the arrow lit while the move lasts; the others light it only for
// the length of a flash.
JoystickDirection Joystick::highlightedDirection() const {
    switch (mode()) {
    case JoystickMode::bahtinov:
    case JoystickMode::zoom:
    case JoystickMode::guiding: return _flashDirection;
    case JoystickMode::focus: return _focusDirection;
    case JoystickMode::guiderNudge: return _guiderMountDirection;
    case JoystickMode::mount: return _mountDirection;
    }
    return JoystickDirection::none;
}

// In the mount and nudge modes the stop look follows the latch. In the focus and Bahtinov modes it
// follows isFocusRunning, so a manually latched focus run does not change it.
JoystickCenterLook Joystick::centerLook() const {
    switch (mode()) {
    case JoystickMode::bahtinov:
        return _in.isFocusRunning ? JoystickCenterLook::stopOrange : JoystickCenterLook::focusLightBlue;
    case JoystickMode::focus: return _in.isFocusRunning ? JoystickCenterLook::stopOrange : JoystickCenterLook::focusGreen;
    case JoystickMode::zoom: return JoystickCenterLook::zoomYellow;
    case JoystickMode::guiding: return JoystickCenterLook::stopDarkRed;
    case JoystickMode::guiderNudge:
        return _guiderMountDirection != JoystickDirection::none ? JoystickCenterLook::stopOrange
                                                                : JoystickCenterLook::circleWhite;
    case JoystickMode::mount:
        return _mountDirection != JoystickDirection::none ? JoystickCenterLook::stopYellow
                                                          : JoystickCenterLook::circleWhite;
    }
    return JoystickCenterLook::circleWhite;
}
