#pragma once

#include <functional>

// Runs one entry point of the camera pane or one of its parts; a failure is logged, never passed on.
void paneGuarded(const char* what, const std::function<void()>& step);
