#pragma once

class QWidget;

// The first screen the root view shows.
QWidget* createFirstPage();
