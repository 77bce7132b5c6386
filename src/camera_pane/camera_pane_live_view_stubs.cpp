/*
 * Gives the two live-view calls empty bodies, so they do nothing.
 */
#include "camera_pane/camera_pane_controller.h"

void CameraPaneController::reactivateLiveView() {}
void CameraPaneController::pauseLiveView() {}
