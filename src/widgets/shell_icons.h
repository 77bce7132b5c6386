#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small line icons of the connection screen, drawn into a square.
enum class ShellIcon { cloud, globe, personAdd, systemUpdate, downloading, chevronLeft, chevronRight };

void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& square, const QColor& colour);
