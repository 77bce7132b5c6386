#pragma once

#include "platform/value_notifier.h"

// Whether the camera pane stands on the right of the workspace; false at start. The camera pane
// sets it from its stored preference and its flip control; the workspace lays its pages out by it.
ValueNotifier<bool>& cameraPaneOnRight();
