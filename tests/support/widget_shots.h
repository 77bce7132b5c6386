#pragma once

#include "support/build_paths.h"

#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Saves what the widget shows as test-output/<area>/<name>.png in the build folder, for a look by eye.
inline void saveShot(const QString& area, QWidget* widget, const QString& name) {
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/") + area);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}
