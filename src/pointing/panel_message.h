#pragma once

#include <QString>

// A pointing panel's own message over its status line, and how its header is coloured.
enum class PanelMessageTone { neutral, ok, failed };

struct PanelMessage {
    QString text;
    PanelMessageTone tone = PanelMessageTone::neutral;
};

// The header's colour: green, orange, a light neutral while busy, dim when idle, amber in between.
enum class PanelHeaderTone { ok, failed, busy, dim, amber };
