#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtEndian>
#include <QtGlobal>

#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

enum class Endian { Big, Little };

// Reads fixed-layout payloads over a view of bytes that the caller keeps alive; nothing is copied
// and no read allocates.
//
// Failure is sticky: a read that needs more bytes than remain reads nothing, leaves the position
// where it was, returns zero (or an empty view) and clears ok() for good; every later read fails
// the same way. A parser reads all its fields and checks ok() once, so a short payload is a parse
// failure and never a read past the end.
//
// Every read takes the reader's byte order unless one is given for that call.
class ByteReader {
public:
    explicit ByteReader(QByteArrayView data, Endian order = Endian::Big) : _data(data), _order(order) {}
    // A view of a temporary array would dangle after the statement.
    explicit ByteReader(QByteArray&&, Endian = Endian::Big) = delete;

    bool ok() const { return _ok; }
    qsizetype position() const { return _pos; }
    qsizetype size() const { return _data.size(); }
    qsizetype remaining() const { return _data.size() - _pos; }
    bool atEnd() const { return _pos == _data.size(); }
    Endian order() const { return _order; }

    quint8 u8() { return read<quint8>(_order); }
    quint16 u16() { return read<quint16>(_order); }
    quint16 u16(Endian order) { return read<quint16>(order); }
    qint16 i16() { return read<qint16>(_order); }
    qint16 i16(Endian order) { return read<qint16>(order); }
    quint32 u32() { return read<quint32>(_order); }
    quint32 u32(Endian order) { return read<quint32>(order); }
    qint32 i32() { return read<qint32>(_order); }
    qint32 i32(Endian order) { return read<qint32>(order); }
    quint64 u64() { return read<quint64>(_order); }
    quint64 u64(Endian order) { return read<quint64>(order); }
    qint64 i64() { return read<qint64>(_order); }
    qint64 i64(Endian order) { return read<qint64>(order); }
    float f32() { return std::bit_cast<float>(read<quint32>(_order)); }
    float f32(Endian order) { return std::bit_cast<float>(read<quint32>(order)); }
    double f64() { return std::bit_cast<double>(read<quint64>(_order)); }
    double f64(Endian order) { return std::bit_cast<double>(read<quint64>(order)); }

    // A view into the reader's data; empty on failure. A negative count fails.
    QByteArrayView bytes(qsizetype count) {
        if (!take(count)) return {};
        return _data.sliced(_pos - count, count);
    }

    // Everything not read yet; never fails.
    QByteArrayView rest() const { return _ok ? _data.sliced(_pos) : QByteArrayView(); }

    bool skip(qsizetype count) { return take(count); }

    // The next byte without consuming it; does not fail the reader when none is left.
    std::optional<quint8> peekU8() const {
        if (!_ok || _pos >= _data.size()) return std::nullopt;
        return static_cast<quint8>(_data[_pos]);
    }

private:
    bool take(qsizetype count) {
        if (!_ok || count < 0 || count > _data.size() - _pos) {
            _ok = false;
            return false;
        }
        _pos += count;
        return true;
    }

    template <typename T>
    T read(Endian order) {
        if (!take(sizeof(T))) return T{};
        const char* p = _data.data() + _pos - sizeof(T);
        if constexpr (sizeof(T) == 1) {
            return static_cast<T>(*p);
        } else {
            return order == Endian::Big ? qFromBigEndian<T>(p) : qFromLittleEndian<T>(p);
        }
    }

    QByteArrayView _data;
    qsizetype _pos = 0;
    Endian _order;
    bool _ok = true;
};

// Appends fixed-layout fields to a byte array it owns.
class ByteWriter {
public:
    explicit ByteWriter(Endian order = Endian::Big) : _order(order) {}

    void reserve(qsizetype bytes) { _data.reserve(bytes); }
    qsizetype size() const { return _data.size(); }
    const QByteArray& data() const { return _data; }
    QByteArray take() { return std::exchange(_data, QByteArray()); }

    ByteWriter& u8(quint8 v) { return write(v, _order); }
    ByteWriter& u16(quint16 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& i16(qint16 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& u32(quint32 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& i32(qint32 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& u64(quint64 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& i64(qint64 v, std::optional<Endian> order = {}) { return write(v, order.value_or(_order)); }
    ByteWriter& f32(float v, std::optional<Endian> order = {}) {
        return write(std::bit_cast<quint32>(v), order.value_or(_order));
    }
    ByteWriter& f64(double v, std::optional<Endian> order = {}) {
        return write(std::bit_cast<quint64>(v), order.value_or(_order));
    }
    ByteWriter& bytes(QByteArrayView v) {
        _data.append(v);
        return *this;
    }

private:
    template <typename T>
    ByteWriter& write(T v, Endian order) {
        char buf[sizeof(T)];
        if constexpr (sizeof(T) == 1) {
            buf[0] = static_cast<char>(v);
        } else if (order == Endian::Big) {
            qToBigEndian<T>(v, buf);
        } else {
            qToLittleEndian<T>(v, buf);
        }
        _data.append(buf, sizeof(T));
        return *this;
    }

    QByteArray _data;
    Endian _order;
};

// Text in payloads.
//
// Malformed UTF-8 follows the "maximal subpart" practice of the Unicode standard (the one browsers
// use): each maximal prefix of a valid sequence that breaks off, and each byte that can start none,
// becomes one U+FFFD. Overlong forms, encoded surrogates and code points above U+10FFFF are
// malformed. A byte-order mark is kept as U+FEFF; NUL bytes are kept.
QString decodeUtf8Lenient(QByteArrayView bytes);
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
// A fixed-size text field: the bytes up to the first NUL, or all of them, decoded leniently.
QString textUpToZero(QByteArrayView bytes);

// Lone surrogates in the text are written as U+FFFD.
QByteArray encodeUtf8(QStringView text);
// The UTF-8 form, cut after the last whole character that ends within maxBytes, so a fixed-width
// name field never ends in a broken character.
QByteArray encodeUtf8Prefix(QStringView text, qsizetype maxBytes);
// The UTF-8 form in a field of exactly width bytes: cut as encodeUtf8Prefix, the rest zero.
QByteArray utf8Field(QStringView text, qsizetype width);

// One character per byte.
QString decodeLatin1(QByteArrayView bytes);

// Writes '?' for each character above U+007F (a surrogate pair counts as one character).
QByteArray encodeAscii(QStringView text);
