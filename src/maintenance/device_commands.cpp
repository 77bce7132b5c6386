/*
 * Builds the shell command lines for the telescope's computer, checks the values that go into them
 * and reads back what the commands print. The builders do not call the DeviceValues checks
 * themselves, so a caller has to run those first. Commands that need a trustworthy result end by
 * echoing their exit status behind a random RunStatusMark, and ScriptResults::parse must be given
 * the same mark to find it. Photo names go the whole way as bytes: PhotoListing::parse takes them
 * from the listing, and the delete and archive commands send them back in base64.
 */
#include "maintenance/device_commands.h"

#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "ssh/ssh_commands.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QString deviceQuote(const QString& text) {
    return SshCommands::shellQuote(text);
}

// The base64 alphabet is letters, digits, "+", "/" and "=", none of which can end the single
// quotes the result is placed in.
QString base64Of(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Writes text from base64 to path with owner-only rights; the text itself never stands in the
// command, so no character of it can change what the shell does.
QString secretFileStep(const QString& text, const QString& path) {
    // The parentheses open a subshell, so the changed umask does not reach the commands that
    // follow. With 077 a newly created file gets mode 600.
    return QStringLiteral("(umask 077; echo '%1' | base64 -d > %2)").arg(base64Of(text), deviceQuote(path));
}

bool hasControlCharacter(const QString& text) {
    // Going through UCS-4 tests whole code points. Besides the ASCII controls and DEL, the range
    // U+0080 to U+009F is caught, for example U+0085, a line break in Unicode.
    for (const char32_t c : text.toUcs4())
        if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) return true;
    return false;
}

// Appended to a command: its status under the run's own mark. The token is hex, so it needs no
// quoting.
// The names' bytes, each ended by NUL, written to the next step's standard input from base64: no
// byte of a name stands in the command.
QString namesOnStandardInput(const QList<QByteArray>& names) {
    // The names "a" and "b" become the four bytes a, NUL, b, NUL, sent as YQBiAA==. The returned
    // text ends in a pipe, so a command that reads NUL-ended names must follow it.
    QByteArray records;
    for (const QByteArray& name : names)
        records += name + '\0';
    return QStringLiteral("printf '%s' '") + QString::fromLatin1(records.toBase64()) +
           QStringLiteral("' | base64 -d | ");
}

QString markedStatusStep(const RunStatusMark& mark) {
    // The ";" makes the echo run after a failure too, and "$?" is then the status of the last
    // command that ran. The whole line's own exit status becomes that of echo, so success has to
    // be read from the mark.
    return QStringLiteral("; echo \"%1$?\"").arg(mark.key());
}

} // namespace

RunStatusMark RunStatusMark::fresh() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    // Each 32-bit word is padded to eight digits, so 0xab gives 000000ab. Without the padding a
    // small word would shorten the token and fromToken() would refuse it.
    for (const quint32 word : words) token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return RunStatusMark(token);
}

std::optional<RunStatusMark> RunStatusMark::fromToken(const QString& token) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    if (!pattern.match(token).hasMatch()) return std::nullopt;
    return RunStatusMark(token);
}

DeviceCommands::DeviceCommands(QString home, QString rootRunner)
    : _home(std::move(home)), _rootRunner(std::move(rootRunner)) {}

QString DeviceCommands::scriptFileName(MaintenanceScript script) {
    switch (script) {
    case MaintenanceScript::network:
        return QStringLiteral("korvo_network.sh");
    case MaintenanceScript::link:
        return QStringLiteral("korvo_link.sh");
    case MaintenanceScript::memory:
        return QStringLiteral("korvo_memory.sh");
    case MaintenanceScript::update:
        return QStringLiteral("korvo_update.sh");
    }
    // Reached only with a value outside the enumeration, since the switch covers all four scripts.
    return {};
}

QString DeviceCommands::scriptAsset(MaintenanceScript script) {
    return QStringLiteral("assets/maintenance/") + scriptFileName(script);
}

QString DeviceCommands::scriptPath(MaintenanceScript script) const {
    return scriptFolder() + u'/' + scriptFileName(script);
}

QString DeviceCommands::uploadCommand(MaintenanceScript script, const QString& scriptText) const {
    QString text = scriptText;
    // A carriage return left at a line's end would be taken by bash as part of the last word on
    // that line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QStringLiteral("mkdir -p %1 && echo '%2' | base64 -d > %3")
        .arg(deviceQuote(scriptFolder()), base64Of(text), deviceQuote(scriptPath(script)));
}

QString DeviceCommands::uploadDisplay(MaintenanceScript script) const {
    return QStringLiteral("upload ") + scriptPath(script);
}

QString DeviceCommands::scriptCommand(MaintenanceScript script, const QString& verb, const QStringList& arguments,
                                      const RunStatusMark& mark) const {
    // Verbs are the application's own words; anything else would be a programming error.
    static const QRegularExpression verbWord(QStringLiteral("^[a-z][a-z-]*\\z"));
    // The verb stands unquoted, which is why only lower-case letters and hyphens are let through.
    // The pattern ends in \z because "$" would also accept a trailing line feed.
    const QString safeVerb = verbWord.match(verb).hasMatch() ? verb : QStringLiteral("invalid-verb");
    QString command = _rootRunner + QStringLiteral(" bash ") + deviceQuote(scriptPath(script)) + u' ' + safeVerb;
    for (const QString& argument : arguments)
        command += u' ' + deviceQuote(argument);
    return command + QStringLiteral(" 2>&1") + markedStatusStep(mark);
}

QString DeviceCommands::homeWifiPrefix(const QString& ssid, const QString& password) const {
    // The file holds the name on line one and the password on line two, which is empty for an open
    // network. A line break in the name would push text into the password's line; homeSsidError()
    // refuses one. The script folder must already exist, as nothing here creates it.
    return secretFileStep(ssid + u'\n' + password + u'\n', homeWifiFile()) + QStringLiteral(" && ");
}

QString DeviceCommands::apCredentialsPrefix(const QString& ssid, const QString& passphrase) const {
    return secretFileStep(ssid + u'\n' + passphrase + u'\n', apCredentialsFile()) + QStringLiteral(" && ");
}

// Writes the text beside the real file and then renames it. A reader of link.conf therefore sees
// the old content or the complete new one, and if the write fails the "&&" skips the rename and
// the old file stays.
QString DeviceCommands::linkPrefix(const QString& linkText) const {
    const QString folder = captureFolder();
    const QString pending = linkFile() + QStringLiteral(".new");
    return QStringLiteral("mkdir -p %1 && %2 && mv -f %3 %4 && ")
        .arg(deviceQuote(folder), secretFileStep(linkText, pending), deviceQuote(pending), deviceQuote(linkFile()));
}

QString DeviceCommands::listPhotosCommand(const RunStatusMark& mark) const {
    // Without -mindepth 1 find would list the photo folder itself as an entry. An entry looks like
    // f, tab, 2880, tab, name, NUL. The percent signs here are followed by letters, so arg()
    // replaces only %1.
    return QStringLiteral("find %1 -mindepth 1 -maxdepth 1 -printf '%y\\t%s\\t%f\\0'").arg(deviceQuote(photoFolder())) +
           markedStatusStep(mark);
}

// Moves captures out of the capture folder first and lists afterwards, so they appear in the same
// listing. With -maxdepth 1 the search does not go down into the photo folder, which lies inside
// the capture folder. Because of mv -n, a capture whose name is already taken there stays where it
// was instead of overwriting the photo.
QString DeviceCommands::gatherAndListPhotosCommand(const RunStatusMark& mark) const {
    const QString photos = deviceQuote(photoFolder());
    return QStringLiteral(
               "mkdir -p %1 && find %2 -maxdepth 1 -type f \\( -name 'QV_*.fits' -o -name 'record_*.ser' \\) "
               "-exec mv -n -- {} %1/ \\; && ")
               .arg(photos, deviceQuote(captureFolder())) +
           listPhotosCommand(mark);
}

QString DeviceCommands::deletePhotosCommand(const QList<QByteArray>& names, const RunStatusMark& mark) const {
    // The names are relative, so the "&&" after cd matters: if the folder cannot be entered,
    // nothing is removed anywhere else. The "--" keeps a name such as "-r" from being read as an
    // option. A folder among the names makes rm fail, and the marked status is then not zero.
    return QStringLiteral("cd %1 && %2xargs -0 rm -f --").arg(deviceQuote(photoFolder()), namesOnStandardInput(names)) +
           markedStatusStep(mark);
}

// Checking the token first means the path can only be the fixed pattern with hexadecimal digits in
// it: "1f" gives /tmp/korvo_download_1f.tar, while "../x" gives none.
std::optional<QString> DeviceCommands::downloadArchivePath(const QString& token) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{1,32}\\z"));
    if (!pattern.match(token).hasMatch()) return std::nullopt;
    return QStringLiteral("/tmp/korvo_download_%1.tar").arg(token);
}

// tar reads the NUL-ended names from standard input through "-T -". Since cd comes first, entries
// are stored under their bare names, without the photo folder's path.
QString DeviceCommands::archivePhotosCommand(const QList<QByteArray>& names, const QString& archivePath,
                                             const RunStatusMark& mark) const {
    // Read verbatim: a listed name beginning with "-" is a name, not an option of tar.
    return QStringLiteral("cd %1 && %2tar -cf %3 --null --verbatim-files-from -T -")
               .arg(deviceQuote(photoFolder()), namesOnStandardInput(names), deviceQuote(archivePath)) +
           markedStatusStep(mark);
}

QString DeviceCommands::removeArchiveCommand(const QString& archivePath) {
    return QStringLiteral("rm -f -- %1").arg(deviceQuote(archivePath));
}

QString DeviceCommands::startLinGuiderCommand() {
    return QStringLiteral("sudo systemctl start linguider.service");
}

// The two commands are joined by ";" so that the stop is issued even when the kill fails, as it
// does for a service that is not running. The exit status is that of the stop.
QString DeviceCommands::killLinGuiderCommand() {
    return QStringLiteral(
        "sudo systemctl kill --signal=SIGKILL linguider.service; sudo systemctl stop linguider.service");
}

// systemctl prints the state as a word and exits with a status other than zero when the service is
// not active, so a failed status here is also an answer.
QString DeviceCommands::linGuiderActiveCommand() {
    return QStringLiteral("systemctl is-active linguider.service");
}

QString DeviceCommands::linGuiderStatusCommand() {
    return QStringLiteral("systemctl status linguider.service --no-pager");
}

QString DeviceCommands::usbDevicesCommand() {
    return QStringLiteral("lsusb");
}

QString DeviceCommands::quotedWords(const QStringList& words) {
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString& word : words)
        quoted << deviceQuote(word);
    return quoted.join(u' ');
}

namespace DeviceValues {

std::optional<QString> serverUrlError(const QString& url) {
    // The optional group lets a host be a single character but makes a longer one end in a letter
    // or digit, so "host-" is refused. A query is refused too, because "?" is not in the path's
    // set.
    static const QRegularExpression pattern(QStringLiteral(
        "^https?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?(?::[0-9]{1,5})?(?:/[A-Za-z0-9._~%/-]*)?\\z"));
    if (pattern.match(url).hasMatch()) return std::nullopt;
    return QStringLiteral("The account server address must be an http or https address without blanks or quotes");
}

std::optional<QString> accessPointSsidError(const QString& ssid) {
    if (ssid.isEmpty()) return QStringLiteral("SSID cannot be empty.");
    // The limit counts UTF-8 bytes, not letters: sixteen "é" take 32 bytes and pass, seventeen
    // take 34 and are refused.
    if (ssid.toUtf8().size() > 32) return QStringLiteral("SSID must be at most 32 bytes.");
    if (hasControlCharacter(ssid)) return QStringLiteral("SSID cannot contain control characters.");
    return std::nullopt;
}

std::optional<QString> accessPointPassphraseError(const QString& passphrase) {
    if (passphrase.isEmpty()) return QStringLiteral("Password cannot be empty.");
    // size() counts UTF-16 units, which equals the number of characters for every passphrase
    // accepted, since the loop below refuses anything outside ASCII. Lengths 8 and 63 both pass.
    if (passphrase.size() < 8) return QStringLiteral("Password must be at least 8 characters long.");
    if (passphrase.size() > 63) return QStringLiteral("Password must be at most 63 characters long.");
    for (const QChar c : passphrase)
        if (c.unicode() < 32 || c.unicode() > 126)
            return QStringLiteral("Password may only use printable ASCII characters.");
    return std::nullopt;
}

std::optional<QString> homeSsidError(const QString& ssid) {
    // Each refusal names its own cause: a line break or a multi-byte letter is not a length slip.
    if (ssid.contains(u'\n') || ssid.contains(u'\r')) return QStringLiteral("Wi-Fi name cannot contain a line break.");
    if (hasControlCharacter(ssid)) return QStringLiteral("Wi-Fi name cannot contain control characters.");
    // Characters are counted before bytes so that the message fits the cause: 33 plain letters get
    // the first message, while 20 "é" pass this test and are then refused for taking 40 bytes.
    const qsizetype characters = ssid.toUcs4().size();
    if (characters < 1 || characters > 32) return QStringLiteral("Wi-Fi name must be 1-32 characters.");
    const qsizetype bytes = ssid.toUtf8().size();
    if (bytes > 32)
        return QStringLiteral("Wi-Fi name must fit in 32 bytes; this one takes %1 (accented and non-Latin letters "
                              "take 2 to 4 bytes each).")
            .arg(bytes);
    return std::nullopt;
}

std::optional<QString> homePasswordError(const QString& password) {
    // An empty password means an open network and must be let through before the minimum length is
    // tested.
    if (password.isEmpty()) return std::nullopt;
    const qsizetype characters = password.toUcs4().size();
    if (characters < 8 || characters > 63 || hasControlCharacter(password))
        return QStringLiteral("Wi-Fi password must be 8-63 characters.");
    return std::nullopt;
}

} // namespace DeviceValues

namespace ScriptResults {

ScriptRunResult parse(const QString& output, const RunStatusMark& mark) {
    ScriptRunResult result;
    result.text = output;
    result.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString key = mark.key();
    const qsizetype at = result.text.lastIndexOf(key);
    // Without the key no status was received, so exitStatus stays empty and succeeded() answers
    // false.
    if (at < 0) return result;
    const qsizetype lineEnd = result.text.indexOf(u'\n', at);
    const qsizetype statusEnd = lineEnd < 0 ? result.text.size() : lineEnd;
    bool ok = false;
    const int status = QStringView(result.text).sliced(at + key.size(), statusEnd - at - key.size()).trimmed().toInt(&ok);
    if (ok) result.exitStatus = status;
    // What the run printed before its status on the same line stays, as its own line.
    const bool ownLine = at == 0 || result.text.at(at - 1) == u'\n';
    // The position and ownLine are taken before this removal, which shifts the text. For "done"
    // followed directly by the 38-character key, "0" and a line feed, at is 4 and lineEnd is 43;
    // 40 characters go and a line feed is put back after "done".
    result.text.remove(at, (lineEnd < 0 ? statusEnd : lineEnd + 1) - at);
    if (!ownLine) result.text.insert(at, u'\n');
    return result;
}

// Only the first "=" separates, so "a=b=c" gives "b=c" for key "a". A key that is present with
// nothing after it gives an empty string, which is different from none.
std::optional<QString> value(const QString& text, const QString& key) {
    const QString start = key + u'=';
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(start)) return line.mid(start.size()).trimmed();
    return std::nullopt;
}

QString failureMessage(const ScriptRunResult& result, MaintenanceScript script, const QString& verb) {
    static const QRegularExpression tag(QStringLiteral("^korvo-\\w+: "));
    const QStringList lines = result.text.split(u'\n');
    // Searching from the end picks the last error when a run printed several.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains(QLatin1String("error:"))) continue;
        QString message = line->trimmed();
        // The tag pattern is anchored to the start, so the line has to be trimmed first.
        // "korvo-net: error: no route" becomes "error: no route".
        message.remove(tag);
        return message;
    }
    return DeviceCommands::scriptFileName(script) + u' ' + verb + QStringLiteral(" failed");
}

QString timeoutMessage(MaintenanceScript script, const QString& verb) {
    return DeviceCommands::scriptFileName(script) + u' ' + verb + QStringLiteral(" did not answer");
}

} // namespace ScriptResults

namespace PhotoListing {

QList<FileInfo> parse(const QByteArray& output) {
    QList<FileInfo> files;
    for (const QByteArray& record : output.split('\0')) {
        const qsizetype firstTab = record.indexOf('\t');
        const qsizetype secondTab = firstTab < 0 ? -1 : record.indexOf('\t', firstTab + 1);
        // The type must be exactly one character, so the first tab has to be at index 1. This also
        // drops the empty piece that split() leaves after the final NUL. Later tabs belong to the
        // name: in "f\t2880\ta\tb" the tabs used are at 1 and 6, and the name is "a\tb".
        if (firstTab != 1 || secondTab < 0) continue;
        const char type = record.at(0);
        if (type != 'f' && type != 'd') continue; // links, devices and the like
        const QByteArray bytes = record.mid(secondTab + 1);
        if (bytes.isEmpty()) continue;
        // The records end in NUL, so a line feed is part of a name like any other byte.
        if (bytes == "." || bytes == ".." || bytes.contains('/')) {
            // The refused name is percent-encoded, so line feeds or other control bytes in it
            // cannot disturb the log.
            addDebugMessage(QStringLiteral("DownloadView: listed name refused, not an entry of the photo folder: ") +
                            QString::fromLatin1(bytes.toPercentEncoding(" ")));
            continue;
        }
        bool ok = false;
        const qint64 size = record.mid(firstTab + 1, secondTab - firstTab - 1).toLongLong(&ok);
        // A size that cannot be read counts as 0 and the entry is still listed.
        FileInfo file{QString(), ok ? size : 0, type == 'd', {}};
        // The text is accepted only if encoding it again gives the same bytes, because
        // FileInfo::bytes() relies on that when rawName is empty. A lone byte E9 is not UTF-8: it
        // is shown as "é", whose UTF-8 would be C3 A9 and name a different file, so the original
        // byte is kept in rawName.
        if (const std::optional<QString> text = decodeUtf8Strict(bytes); text && text->toUtf8() == bytes) {
            file.name = *text;
        } else {
            file.name = QString::fromLatin1(bytes);
            file.rawName = bytes;
        }
        files << file;
    }
    return files;
}

} // namespace PhotoListing
