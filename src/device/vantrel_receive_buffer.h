#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The device link's receive buffer: one array for the client's whole life from its first bytes on
// (a link that never receives holds none), grown by doubling and never shrunk. Unread bytes are compacted to the front when they fit, and both positions go back
// to 0 whenever it runs empty, so whole frames per chunk never move data.
class VantrelReceiveBuffer {
public:
    static constexpr qsizetype kInitialCapacity = 65536;

    void addAll(QByteArrayView bytes);
    // Advances the read position by n (at most the unread count).
    void discard(qsizetype n);
    void reset() { _read = _write = 0; }

    qsizetype unread() const { return _write - _read; }
    quint8 at(qsizetype offset) const { return static_cast<quint8>(_bytes.constData()[_read + offset]); }
    // A view of unread bytes; valid until the next addAll.
    QByteArrayView view(qsizetype offset, qsizetype length) const {
        return QByteArrayView(_bytes.constData() + _read + offset, length);
    }
    qsizetype capacity() const { return _bytes.size(); }
    // Unread bytes moved by compaction or growth, and how often the array grew: what the
    // steady state is meant to keep near zero.
    qint64 movedBytes() const { return _movedBytes; }
    int growths() const { return _growths; }

private:
    QByteArray _bytes;
    qsizetype _read = 0;
    qsizetype _write = 0;
    qint64 _movedBytes = 0;
    int _growths = 0;
};
