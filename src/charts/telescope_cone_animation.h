#pragma once

#include "platform/change_notifier.h"

// The animated telescope cone of the geocentric view. The ephemeris page owns one; a chart given
// it repaints whenever it notifies. It does not move yet: its ticker comes with the geocentric view.
class TelescopeConeAnimation : public ChangeNotifier {
    Q_OBJECT
public:
    explicit TelescopeConeAnimation(QObject* parent = nullptr) : ChangeNotifier(parent) {}
};
