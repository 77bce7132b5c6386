#pragma once

// The one control action the present user may take now; "no action" is an empty optional.
enum class ControlAction { release, returnBorrowed, takeBack, forceTake, takeControl, requestControl };
