#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

// The relay's HTTP reply to the upgrade request, read by hand (see relay_tunnel.h).

// A refusal's body is read only this far.
inline constexpr int kMaxRelayRefusalBodyBytes = 64 * 1024;

struct RelayReplyHead {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name, any letter case; empty when there is none.
    QByteArray header(const char* name) const;
};

// The status line and header lines up to (without) the blank line; none when malformed.
std::optional<RelayReplyHead> parseRelayReplyHead(const QByteArray& head);

// A chunked body once it is complete; none while more is needed, or with malformed set when it
// can never be read (a bad size line, a chunk beyond kMaxRelayRefusalBodyBytes).
std::optional<QByteArray> decodeRelayChunkedBody(const QByteArray& data, bool& malformed);
