#pragma once

#include <cassert>
#include <optional>

// A value a painter settles once, such as its centre: a second set is a mistake in the caller. Debug
// builds stop on it; other builds keep the first value.
template <typename T> class SetOnce {
public:
    void set(T value) {
        assert(!_value && "SetOnce: set a second time");
        if (!_value) _value = value;
    }
    bool isSet() const { return _value.has_value(); }
    // The value; a default one before it is set.
    T get() const { return _value.value_or(T{}); }

private:
    std::optional<T> _value;
};
