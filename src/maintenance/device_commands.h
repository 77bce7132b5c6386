#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every command line that reaches the shell of the telescope's computer is built here, from fixed
// text and values that are checked first and then travel single-quoted or inside base64. The
// panels never put a command together themselves.

// The login user's home folder on the telescope's computer.
inline constexpr char kDeviceHome[] = "/home/pi";

enum class MaintenanceScript { network, link, memory, update };

// One entry of the photo folder. A name is the bytes the device holds, in no particular encoding:
// name is how it reads (its UTF-8, else its bytes as Latin-1), and a name that is not UTF-8 keeps
// its bytes, which the delete and the pack use.
struct FileInfo {
    QString name;
    qint64 size = 0;
    bool isDirectory = false;
    // The name's bytes when they are not UTF-8; empty when name's UTF-8 is its bytes.
    QByteArray rawName;
    QByteArray bytes() const { return rawName.isEmpty() ? name.toUtf8() : rawName; }
    friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// The status line a command appends, "exit-<token>=<status>", under a token drawn for that one
// run: nothing the run prints can pass for it, even text that ends without a line feed and so
// shares the status's line.
class RunStatusMark {
public:
    // 32 lower-case hexadecimal digits from the system's random source.
    static RunStatusMark fresh();
    // None unless the token is 32 lower-case hexadecimal digits.
    static std::optional<RunStatusMark> fromToken(const QString& token);

    const QString& token() const { return _token; }
    // "exit-<token>=", what precedes the status.
    QString key() const { return QStringLiteral("exit-") + _token + u'='; }

private:
    explicit RunStatusMark(QString token) : _token(std::move(token)) {}
    QString _token;
};

// What one script run printed, with the status line the command appends read back.
struct ScriptRunResult {
    QString text; // line feeds only; the status line taken out
    std::optional<int> exitStatus;
    bool succeeded() const { return exitStatus == 0; }
};

class DeviceCommands {
public:
    // The home folder stands in for the device's in tests; rootRunner is the word that gives a
    // command superuser rights ("sudo" on the device).
    explicit DeviceCommands(QString home = QString::fromLatin1(kDeviceHome),
                            QString rootRunner = QStringLiteral("sudo"));

    const QString& home() const { return _home; }
    QString scriptFolder() const { return _home + QStringLiteral("/AP"); }
    QString scriptPath(MaintenanceScript script) const;
    QString photoFolder() const { return _home + QStringLiteral("/korvo/photos"); }
    QString captureFolder() const { return _home + QStringLiteral("/korvo"); }
    QString homeWifiFile() const { return scriptFolder() + QStringLiteral("/.home_wifi"); }
    QString apCredentialsFile() const { return scriptFolder() + QStringLiteral("/.ap_credentials"); }
    QString linkFile() const { return _home + QStringLiteral("/korvo/link.conf"); }

    static QString scriptFileName(MaintenanceScript script);
    static QString scriptAsset(MaintenanceScript script);

    // Writes the script text (line feeds only) to its place; shown as "upload <path>".
    QString uploadCommand(MaintenanceScript script, const QString& scriptText) const;
    QString uploadDisplay(MaintenanceScript script) const;

    // Runs one verb as superuser under bash and appends the marked status; arguments are quoted.
    QString scriptCommand(MaintenanceScript script, const QString& verb, const QStringList& arguments,
                          const RunStatusMark& mark) const;

    // Shell steps ending in "&& " that write a secret file from base64 before a script reads it.
    QString homeWifiPrefix(const QString& ssid, const QString& password) const;
    QString apCredentialsPrefix(const QString& ssid, const QString& passphrase) const;
    QString linkPrefix(const QString& linkText) const;

    // The photo folder's entries, NUL-separated, after the top-level captures were moved in; each
    // appends the marked status.
    QString gatherAndListPhotosCommand(const RunStatusMark& mark) const;
    QString listPhotosCommand(const RunStatusMark& mark) const;
    // Removes exactly these entries of the photo folder (never recursively). Names are bytes: they
    // travel inside base64, so none can change what the shell does.
    QString deletePhotosCommand(const QList<QByteArray>& names, const RunStatusMark& mark) const;
    // Where one download's archive is made; token is 1-32 lower-case hexadecimal digits.
    static std::optional<QString> downloadArchivePath(const QString& token);
    // Packs exactly these entries of the photo folder into archivePath and appends the marked status.
    QString archivePhotosCommand(const QList<QByteArray>& names, const QString& archivePath,
                                 const RunStatusMark& mark) const;
    static QString removeArchiveCommand(const QString& archivePath);

    // Lin Guider's service.
    static QString startLinGuiderCommand();
    static QString killLinGuiderCommand();
    static QString linGuiderActiveCommand();
    static QString linGuiderStatusCommand();
    static QString usbDevicesCommand();

    // One single-quoted shell word for each name, joined by blanks.
    static QString quotedWords(const QStringList& words);

private:
    QString _home;
    QString _rootRunner;
};

// Checks of values before they become part of a command; each answers the user's message for a
// value that is refused, or none.
namespace DeviceValues {
// http or https, a host of letters, digits, dots and hyphens, an optional port and path; no
// blanks, quotes or other shell-active characters.
std::optional<QString> serverUrlError(const QString& url);
// The access point's own limits: a name of 1 to 32 bytes of UTF-8 without control characters,
// a passphrase of 8 to 63 printable ASCII characters.
std::optional<QString> accessPointSsidError(const QString& ssid);
std::optional<QString> accessPointPassphraseError(const QString& passphrase);
// A home network: 1 to 32 bytes, no line break; password empty (open) or 8 to 63 characters.
std::optional<QString> homeSsidError(const QString& ssid);
std::optional<QString> homePasswordError(const QString& password);
} // namespace DeviceValues

namespace ScriptResults {
// The run's text with CRLF made LF, and the status from the last place the mark's key stands,
// wherever on its line; that status line leaves the text.
ScriptRunResult parse(const QString& output, const RunStatusMark& mark);
// The rest of the first line that begins with key and "=", trimmed.
std::optional<QString> value(const QString& text, const QString& key);
// The message for a failed run: the last line holding "error:", less one leading tag, else
// "<file> <verb> failed".
QString failureMessage(const ScriptRunResult& result, MaintenanceScript script, const QString& verb);
QString timeoutMessage(MaintenanceScript script, const QString& verb);
} // namespace ScriptResults

namespace PhotoListing {
// Records of "<type>\t<size>\t<name>" separated by NUL; regular files and folders only. A name
// may hold any byte but "/" and NUL, line feeds included, in any encoding. One that
// is not a plain entry of the folder ("." or "..", or holding "/") is refused with a log line, so
// it never reaches a delete or pack.
QList<FileInfo> parse(const QByteArray& output);
} // namespace PhotoListing
