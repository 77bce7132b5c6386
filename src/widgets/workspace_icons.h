#pragma once

#include "shell/workspace_status_card.h"

#include <QColor>
#include <QRectF>

class QPainter;

// The line icons of the workspace frame: the status card's, and the title bars' camera, computer
// and clock.
enum class TitleIcon { camera, computer, clock };

void paintStatusIcon(QPainter& painter, StatusIcon icon, const QRectF& square, const QColor& colour);
void paintTitleIcon(QPainter& painter, TitleIcon icon, const QRectF& square, const QColor& colour);
// The shades the status card's colour words stand for.
QColor statusColour(StatusColour colour);
