#pragma once

#include "dashboard/dashboard_readouts.h"

#include <QList>

// The sky camera picker's value lists and where a list starts.
namespace CamValueList {

constexpr int kRowHeight = 36;

QList<int> gainValues();     // 0..100 in steps of 1
QList<int> gammaValues();    // 100..300 in steps of 5
QList<int> exposureValues(); // the camera's exposure ladder
QList<int> valuesFor(CamField field);

// The position of the value, or of the nearest one (the earliest on a tie); 0 for an empty list.
int nearestIndex(const QList<int>& values, int value);
// The start of the list: the selected row shows as the second row.
int clampedIndex(int index, int count);
double startOffset(int selected);

} // namespace CamValueList
