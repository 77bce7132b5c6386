#pragma once

#include <QHash>
#include <QString>

// The public host key an SSH server showed: its type name ("ssh-ed25519") and its base64 blob.
struct SshHostKey {
    QString type;
    QString base64;
    bool operator==(const SshHostKey&) const = default;
};

// The application's own known-hosts file: trust on first use. The first key a host shows is
// kept; a host that later shows another key is refused. Entries are named by the host text, and a
// telescope reached through the relay by its setup id, since its relay address says nothing of
// the machine behind it. The system's known-hosts files are never read or written.
//
// A file that exists but cannot be read (unreadable, not JSON, an entry that is no key) trusts
// nothing: every check answers Unreadable and nothing is written over it, since reading it as
// empty would silently trust whatever answers next. A copy is kept beside it, and it is read
// again on the next check, so repairing or removing it takes effect at once.
class SshKnownHosts {
public:
    enum class Verdict { Known, New, Changed, Unreadable };

    static SshKnownHosts& instance();
    // Tests: the next instance() keeps its entries in filePath (empty: the per-user default).
    static void useFileForTests(const QString& filePath);

    explicit SshKnownHosts(QString filePath);

    // The entry name of a host text: "setup:<id>" for an online address, else "host:<text>".
    static QString entryFor(const QString& host);

    Verdict check(const QString& host, const SshHostKey& key);
    // Keeps key for host (first use). False when the file could not be written; the key is still
    // kept for this run. Refused (false, nothing kept) while the file is unreadable.
    bool remember(const QString& host, const SshHostKey& key);
    // Why the last remember() could not write the file ("the disk is full"); empty after a write.
    QString saveFailure() const { return _saveFailure; }

    QString filePath() const { return _filePath; }
    // The name of the copy kept of a file that could not be read; empty while it reads.
    QString damagedCopy() const { return _damagedCopy; }

private:
    Verdict _verdict(const QString& host, const SshHostKey& key);
    void load();
    void markDamaged(const QString& why);

    QString _filePath;
    bool _loaded = false;
    bool _unsaved = false; // a key is kept that the file could not take
    QString _damage;
    QString _damagedCopy;
    QString _saveFailure;
    QHash<QString, SshHostKey> _keys;
};
