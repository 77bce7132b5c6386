#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <ctime>

// Pins the device's time zone for the routines that read the local calendar date.
class AstronomyZoneTest : public ::testing::Test {
protected:
    void setZone(const char* zone) {
        qputenv("TZ", QByteArray(zone));
        tzset();
    }
    void TearDown() override { setZone("UTC"); }
};
