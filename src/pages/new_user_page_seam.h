#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// Seam: pushes the page that creates an account or signs one in and completes with the now-active
// username, or none when the user leaves it. Until that page exists it opens nothing.
QCoro::Task<std::optional<QString>> openNewUserPage();
