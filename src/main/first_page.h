#pragma once

#include <functional>

class QWidget;

// The first screen the root view shows: the welcome screen.
QWidget* createFirstPage();

// Tests of the root view alone: the next root views start on this page instead (empty: the
// welcome screen again).
void setFirstPageFactoryForTests(std::function<QWidget*()> factory);
