#pragma once

#include "platform/change_notifier.h"

#include <concepts>
#include <utility>

// An observable value: holds a value and notifies when a new value differs from the held one.
// Types without operator== notify on every set. A shared_ptr compares by identity, which is how
// "publish a new object" values (the debug log's list, snapshots) notify on every publication.
template <typename T>
class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T initial = T{}, QObject* parent = nullptr)
        : ChangeNotifier(parent), _value(std::move(initial)) {}

    const T& value() const { return _value; }

    void setValue(T next) {
        if constexpr (std::equality_comparable<T>) {
            if (_value == next) return;
        }
        _value = std::move(next);
        notifyListeners();
    }

    // Stores the value and notifies even when it equals the held one.
    void forceValue(T next) {
        _value = std::move(next);
        notifyListeners();
    }

private:
    T _value;
};
