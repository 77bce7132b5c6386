#pragma once

#include "focus/focuser_driver.h"

class VantrelClient;

// Which focuser a run drives: the one of the camera whose frames are measured.
enum class FocuserCamera { imager, guider };

// The device client's focuser command for one camera's focuser, as a driver's send function:
// refused (false) for a viewer, for a code outside 0..4 and while disconnected, each with its log
// line; otherwise sent at once, not queued. The client may be gone by the time a code is sent.
FocuserSend focuserSendFor(VantrelClient& client, FocuserCamera camera);

// Milliseconds per step of a camera's focuser: its slow-speed setting, 100 when unset.
int focuserMsPerStep(FocuserCamera camera);

// The driver of one run: the focuser's send function and its step time on the process clock.
TimedPulseFocuserDriver focuserDriverFor(VantrelClient& client, FocuserCamera camera);
