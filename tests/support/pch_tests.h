#pragma once
#include <gtest/gtest.h>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QWidget>
