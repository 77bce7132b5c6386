#pragma once

#include <QString>

// What the deep-sky panel and its lists read of any deep-sky record, whatever its catalogue.
class DeepSkyObject {
public:
    virtual ~DeepSkyObject() = default;

    // The name the lists show: a catalogue entry answers its id, the other records their name.
    virtual QString recordName() const = 0;
    virtual double ra() const = 0;           // hours
    virtual double dec() const = 0;          // degrees
    virtual QString typeCode() const = 0;
    virtual double angularSize() const = 0;  // arc minutes

protected:
    DeepSkyObject() = default;
    DeepSkyObject(const DeepSkyObject&) = default;
    DeepSkyObject& operator=(const DeepSkyObject&) = default;
};
