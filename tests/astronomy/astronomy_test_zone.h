#pragma once

#include "platform/device_time_zone.h"

#include <gtest/gtest.h>

#include <QTimeZone>

// Pins the device's time zone for the routines that read local calendar fields.
class AstronomyZoneTest : public ::testing::Test {
protected:
    void setZone(const char* zone) { DeviceTimeZone::set(QTimeZone(QByteArray(zone))); }
    void TearDown() override { DeviceTimeZone::reset(); }
};
