#pragma once

class CameraPaneController;
class QWidget;

// The pane's stars and deep-sky panels, given the pane's inputs on every rebuild of the pane and
// calling back into it; their guards are the pane's device client's.
QWidget* createStarsPanel(CameraPaneController& pane, QWidget* parent);
QWidget* createDeepSkyPanel(CameraPaneController& pane, QWidget* parent);
