/*
 * Appends arriving bytes at the write position and consumes them from the read position, making
 * room when the space after the last byte is too short.
 */
#include "device/vantrel_receive_buffer.h"

#include <cstring>

void VantrelReceiveBuffer::addAll(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    if (n == 0) return;
    if (_bytes.isEmpty()) _bytes = QByteArray(kInitialCapacity, Qt::Uninitialized);
    if (_write + n > _bytes.size()) {
        const qsizetype unreadCount = _write - _read;
        if (unreadCount + n > _bytes.size()) {
            // Doubling from 65536 with 100000 bytes needed stops at 131072.
            qsizetype length = _bytes.size();
            while (length < unreadCount + n) length *= 2;
            QByteArray grown(length, Qt::Uninitialized);
            std::memcpy(grown.data(), _bytes.constData() + _read, size_t(unreadCount));
            _bytes = std::move(grown);
            ++_growths;
        } else {
            // Source and destination lie in one array and may overlap, which memcpy does not
            // allow.
            std::memmove(_bytes.data(), _bytes.constData() + _read, size_t(unreadCount));
        }
        _movedBytes += unreadCount;
        _write = unreadCount;
        _read = 0;
    }
    std::memcpy(_bytes.data() + _write, bytes.data(), size_t(n));
    _write += n;
}

void VantrelReceiveBuffer::discard(qsizetype n) {
    _read += qMin(n, unread());
    if (_read == _write) reset();
}
