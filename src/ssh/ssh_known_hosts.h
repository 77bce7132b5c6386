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
class SshKnownHosts {
public:
    enum class Verdict { Known, New, Changed };

    static SshKnownHosts& instance();
    // Tests: the next instance() keeps its entries in filePath (empty: the per-user default).
    static void useFileForTests(const QString& filePath);

    explicit SshKnownHosts(QString filePath);

    // The entry name of a host text: "setup:<id>" for an online address, else "host:<text>".
    static QString entryFor(const QString& host);

    Verdict check(const QString& host, const SshHostKey& key);
    // Keeps key for host (first use). False when the file could not be written; the key is still
    // kept for this run.
    bool remember(const QString& host, const SshHostKey& key);

    QString filePath() const { return _filePath; }

private:
    void load();

    QString _filePath;
    bool _loaded = false;
    QHash<QString, SshHostKey> _keys;
};
