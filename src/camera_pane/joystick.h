#pragma once

#include "camera_pane/pane_imaging_device.h"
#include "camera_pane/zoom_controller.h"
#include "platform/change_notifier.h"

#include <QMap>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Timer;

enum class JoystickDirection { none = 0, up = 1, down = 2, left = 3, right = 4 };
enum class FocuserType { imager = 0, guider = 1 };

// The pad's six modes, in the order the first matching one is chosen.
enum class JoystickMode { bahtinov, focus, zoom, guiding, guiderNudge, mount };

// The mount's MOUNT_JOYSTICK_CONTROL code: up 1, down 2, right 3, left 4, stop 0.
int mountJoystickCode(JoystickDirection direction);
// The focuser code of a direction: none 0, up 1, down 2, left 3, right 4.
int focuserCode(JoystickDirection direction);

// What the pane gives the pad at every rebuild.
struct JoystickInputs {
    JoystickDirection currentDirection = JoystickDirection::none;
    std::function<void(JoystickDirection)> onDirectionChanged;
    bool isFocusMode = false;
    bool isZoomMode = false;
    bool isBahtinovMode = false;
    bool isGuiderActive = false;
    FocuserType focuserType = FocuserType::imager;
    ZoomController* zoomController = nullptr;
    std::function<void(QPointF)> onZoomPositionChanged;
    std::optional<QPointF> zoomPosition;
    // Bounds and default centre of the zoom position, in the same units (the 640 x 480 guider frame).
    QSizeF screenSize{640, 480};
    std::function<void()> onBahtinovCenter;
    std::function<void()> onAutoFocusCenter;
    bool isFocusRunning = false;
    std::function<void()> onManualFocus;
    // The pad moves what only the controller may move: it is drawn disabled with this reason and
    // takes no press.
    std::optional<QString> lockedReason;
};

JoystickMode joystickMode(const JoystickInputs& inputs, bool autoguiding);
// What the pad does in a mode when only the controller may ("Moving the mount", "Focusing").
std::optional<QString> joystickControlAction(JoystickMode mode);

// The symbols and colours of the centre button.
enum class JoystickCenterLook { stopOrange, focusLightBlue, focusGreen, zoomYellow, stopDarkRed, circleWhite, stopYellow };

// Turns a direction into a device or view action; keeps no state.
class JoystickHandlers {
public:
    static void handleFocusDirection(PaneImagingDevice& device, JoystickDirection direction, FocuserType focuser);
    static void handleZoomDirection(JoystickDirection direction, ZoomController* zoomController);
    static void handleGuiderDirection(JoystickDirection direction);
    static void handleGuiderJoystick(std::shared_ptr<PaneImagingDevice> device, JoystickDirection direction,
                                     const std::function<void(QPointF)>& onPositionChanged,
                                     std::optional<QPointF> position, QSizeF size, bool isGuiderActive);
    static void shiftZoomPosition(double dx, double dy, const std::function<void(QPointF)>& onPositionChanged,
                                  std::optional<QPointF> position, QSizeF size);
    static QCoro::Task<> toggleGuiding(std::shared_ptr<PaneImagingDevice> device);
    // The nineteen settings the guiding start takes, by name.
    static QVariantMap loadGuiderSettings();
    static QVariantMap fallbackGuiderSettings();
    static GuidingSettings guidingSettingsFrom(const QVariantMap& map);
};

// The pad's latches and its flash. Every tap reads the mode from the inputs of that moment; sends
// are started and not awaited.
class Joystick : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kFlashMs = 250;

    Joystick(std::shared_ptr<PaneImagingDevice> device, QObject* parent = nullptr);
    ~Joystick() override;

    // A rebuild of the pane: a change of mode, or the pane's direction going back to none, resets
    // every latch.
    void setInputs(JoystickInputs inputs);
    const JoystickInputs& inputs() const { return _in; }

    void tapDirection(JoystickDirection arrow);
    void tapCenter();

    JoystickMode mode() const;
    JoystickDirection mountDirection() const { return _mountDirection; }
    JoystickDirection focusDirection() const { return _focusDirection; }
    JoystickDirection flashDirection() const { return _flashDirection; }
    // The arrow drawn highlighted in the current mode.
    JoystickDirection highlightedDirection() const;
    JoystickCenterLook centerLook() const;

private:
    bool autoguiding() const;
    void triggerFlash(JoystickDirection arrow);
    void resetAllDirectionStates();
    void sendMount(int code);
    void reportDirection(JoystickDirection direction);
    void run(const char* what, const std::function<void()>& step);

    std::shared_ptr<PaneImagingDevice> _device;
    JoystickInputs _in;
    bool _hasInputs = false;
    JoystickDirection _mountDirection = JoystickDirection::none;
    JoystickDirection _guiderMountDirection = JoystickDirection::none;
    JoystickDirection _focusDirection = JoystickDirection::none;
    FocuserType _focusFocuser = FocuserType::imager;
    JoystickDirection _flashDirection = JoystickDirection::none;
    Timer* _flashTimer;
};
