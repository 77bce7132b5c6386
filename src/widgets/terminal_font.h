#pragma once

#include <QFont>

// The font of terminal text, whose columns must line up: the first installed family of a list of
// monospaced ones whose "i" and "W" advance alike as drawn, else the system's fixed font, else any
// installed fixed-pitch family that draws so, else the toolkit's monospace choice. Fontconfig does
// not flag every monospaced family as fixed pitch, so the glyphs are measured rather than the flag
// trusted. pointSize <= 0 keeps the family's default.
QFont terminalFont(int pointSize = 0);

// Whether "i" and "W" advance alike in the font as it is drawn.
bool drawsMonospaced(const QFont& font);
