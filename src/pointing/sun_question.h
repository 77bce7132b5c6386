#pragma once

#include "accounts/dialog_service.h"

// Closer to the Sun than this, a GoTo, or a script's target at its start, is asked about first.
inline constexpr double kSunQuestionDistanceDeg = 10.0;

// The question asked then: the telescope points near the Sun only with a solar filter fitted.
ConfirmRequest sunGotoQuestion();
