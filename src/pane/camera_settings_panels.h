#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class VantrelState;

// The programmed auto-exposure panel: the eight scene profiles, stored into the device state's
// programmed profile, the limit chips the exposure watchdog reads when it is armed, and the guide
// watchdog with its bright-limb option.
class ImagerProgrammedSettings : public QWidget {
    Q_OBJECT
public:
    explicit ImagerProgrammedSettings(VantrelState* state, QWidget* parent = nullptr);
    // Reads the stored profile and watchdog flags into the state.
    static void loadInto(VantrelState& state);

private:
    void follow();
    VantrelState* _state;
    QButtonGroup* _profiles;
    QCheckBox* _guide = nullptr;
    QCheckBox* _limb = nullptr;
};

// The imager settings panel: the live-view levels and the programmed auto-exposure.
class ImagerSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ImagerSettingsView(VantrelState* state, QWidget* parent = nullptr);
};

// The guider settings panel: the guider view's switch, then the focusers' and the autoguider's
// settings. Switching it off while the device guides only logs why it stays on.
class GuiderSettingView : public QWidget {
    Q_OBJECT
public:
    GuiderSettingView(std::function<void(bool)> onGuiderSwitch, bool guiderActive, VantrelState* state,
                      QWidget* parent = nullptr);
    // The switch's tap: the new value.
    void switchGuider(bool on);
    bool guiderActive() const { return _active; }

private:
    std::function<void(bool)> _onGuiderSwitch;
    bool _active;
    VantrelState* _state;
};
