#pragma once

#include <QString>

// The source checkout and the build folder the tests belong to. Their absolute paths are compiled
// into one generated object only, so every other compile of the tests is the same in any checkout
// and the compiler cache can share it.
namespace testing_support {

// relative below the checkout's top folder, e.g. "tests/support/tls/server.pem".
QString sourcePath(const QString& relative);

// relative below the build folder, e.g. "test-output/charts".
QString buildPath(const QString& relative);

} // namespace testing_support
