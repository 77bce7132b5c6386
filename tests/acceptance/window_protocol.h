#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The lines between an acceptance test and a window in a process of its own: the test writes a
// command, its fields separated by tabs; the window answers each with one line that begins with
// the marker, "ok" or "fail", then its fields. Everything else the window's process prints is its
// log. Tabs, new lines and backslashes inside a field are written as \t, \n and \\.
namespace window_protocol {

inline constexpr char kReplyMarker[] = "@@window-reply";

QByteArray line(const QStringList& fields);
QStringList fields(const QByteArray& line);
// The reply's fields after "ok", or none for a failure or a line that is no reply.
std::optional<QStringList> okFields(const QByteArray& replyLine);

} // namespace window_protocol
