#pragma once

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <initializer_list>

// Payloads as the tests spell and read them: one byte per value, and numbers at a byte offset.
inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

inline double bigDouble(const QByteArray& payload, int at) {
    return std::bit_cast<double>(qFromBigEndian<quint64>(payload.constData() + at));
}

inline double littleDouble(const QByteArray& payload, int at) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(payload.constData() + at));
}

inline float littleFloat(const QByteArray& payload, int at) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(payload.constData() + at));
}
