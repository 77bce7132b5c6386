#pragma once

#include <QString>

#include <optional>

// The pane's twenty panel ids, each with one open flag. Some are modes of the pane rather than
// panels of the area (chats, zoom, focus, bahtinov, preview).
enum class PanelId {
    home,
    credits,
    handbook,
    computer,
    chats,
    scan,
    polarAlign,
    bahtinov,
    timer,
    filter,
    script,
    guiderSettings,
    cameraSettings,
    focus,
    zoom,
    download,
    dashboard,
    profile,
    power,
    preview,
};
inline constexpr int kPanelCount = 20;

// The four object panels that the object buttons open.
enum class ObjectPanel { events, planetary, stars, dso };
inline constexpr int kObjectPanelCount = 4;

// The highlighted object button, in index order.
enum class ActiveButton { home, sun, moon, events, planetary, stars, dso, none };

// What the panel area shows: the first open panel of the pane's precedence, else the
// chart-and-joystick row.
enum class PanelAreaContent {
    events,
    planetary,
    stars,
    dso,
    credits,
    handbook,
    computer,
    polarAlign,
    scan,
    timer,
    filter,
    script,
    guiderSettings,
    cameraSettings,
    download,
    dashboard,
    profile,
    power,
    home,
    chartAndJoystick,
};

// The view that stands for the content ("EventsView"; the row is "ChartAndJoystickRow").
QString panelViewName(PanelAreaContent content);

// The buttons of the icon strip, in strip order.
enum class StripButton {
    home,
    sun,
    moon,
    planetary,
    stars,
    dso,
    events,
    chats,
    profile,
    dashboard,
    guiderSettings,
    polarAlign,
    scan,
    zoom,
    focus,
    bahtinov,
    script,
    filter,
    timer,
    cameraSettings,
    preview,
    download,
    screenshot,
    flip,
    credits,
    handbook,
    computer,
    power,
};

struct StripEntry {
    StripButton button;
    bool highlighted = false;
    // The small yellow dot over the symbol.
    bool attention = false;
    // The symbol drawn mirrored about its vertical axis.
    bool mirrored = false;
    bool operator==(const StripEntry&) const = default;
};

// What the status line shows, the first that applies.
enum class StatusLineRow { message, chatInput, intervalometer, computerControls, captureButtons };
