// What the telescope's computer prints back over SSH, as a broken or hostile one could print it:
// the photo listing, and the delete and pack commands built from the names it gives (each name
// must come back from the shell's reading of the command exactly); a maintenance script's output
// with the run's status mark; the board probe and the online key report; and the Wi-Fi scan the
// home-network card lists its names from.
//
// Input: a selector byte, then the output as UTF-8 text; for a scan, access points of a name and
// an address (each a length byte and its bytes) and a signal level (16 bits).

#include "fuzz_support.h"

#include "accounts/online_setup.h"
#include "maintenance/computer_panel_model.h"
#include "maintenance/device_commands.h"
#include "shell/wifi_scanner.h"
#include "ssh/ssh_commands.h"

#include <QSet>

namespace {

// The names a command hands the shell: NUL-ended records inside the one base64 word after
// "printf '%s' '", which is all of the command a name can reach.
std::optional<QList<QByteArray>> namesIn(const QString& command) {
    const QString start = QStringLiteral("printf '%s' '");
    const qsizetype from = command.indexOf(start);
    if (from < 0) return std::nullopt;
    const qsizetype to = command.indexOf(u'\'', from + start.size());
    if (to < 0) return std::nullopt;
    const QByteArray word = command.sliced(from + start.size(), to - from - start.size()).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(word, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    QList<QByteArray> names = decoded.decoded.split('\0');
    if (names.isEmpty() || !names.last().isEmpty()) return std::nullopt;
    names.removeLast();
    return names;
}

void checkListing(const QByteArray& output) {
    const QList<FileInfo> files = PhotoListing::parse(output);
    QList<QByteArray> names;
    for (const FileInfo& file : files) {
        const QByteArray bytes = file.bytes();
        fuzz::check(!bytes.isEmpty() && !bytes.contains('/') && !bytes.contains('\0'));
        fuzz::check(bytes != "." && bytes != "..");
        names << bytes;
    }
    if (names.isEmpty()) return;
    const RunStatusMark mark = RunStatusMark::fresh();
    const DeviceCommands commands;
    fuzz::check(namesIn(commands.deletePhotosCommand(names, mark)) == names);
    const QString archive = *DeviceCommands::downloadArchivePath(QStringLiteral("0123abcd"));
    fuzz::check(namesIn(commands.archivePhotosCommand(names, archive, mark)) == names);
}

void checkScriptOutput(const QString& output) {
    const RunStatusMark mark = *RunStatusMark::fromToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Whatever the run printed, the status the command appends after it is the one read back,
    // and the text is what it printed, line feeds only, ending in one.
    QString printed = output;
    printed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const int status : {0, 1, 127}) {
        const ScriptRunResult result =
            ScriptResults::parse(output + mark.key() + QString::number(status) + u'\n', mark);
        fuzz::check(result.exitStatus == status);
        const bool ownLine = printed.isEmpty() || printed.endsWith(u'\n');
        fuzz::check(result.text == (ownLine ? printed : printed + u'\n'));
    }
    const ScriptRunResult bare = ScriptResults::parse(output, mark);
    fuzz::check(!ScriptResults::failureMessage(bare, MaintenanceScript::network, QStringLiteral("status")).isEmpty());
    for (const char* key : {"setup", "online", "problem", "linguider"})
        if (const std::optional<QString> value = ScriptResults::value(bare.text, QString::fromLatin1(key)))
            fuzz::check(!value->contains(u'\n'));
    // A listing's status rides in its last record.
    (void)ScriptResults::parse(output.section(QChar(0), -1), mark);
}

void checkBoardAndKey(const QString& output) {
    for (const BoardType current : {BoardType::unknown, BoardType::raspberryPi, BoardType::bananaPi}) {
        const BoardType board = SshCommands::classifyBoard(output, current);
        fuzz::check(board == current || board == BoardType::raspberryPi || board == BoardType::bananaPi);
    }
    if (const std::optional<RelayKeyReport> report = SshCommands::parseRelayKeyOutput(output)) {
        // The setup id names a secret in the secure store.
        fuzz::check(isValidSetupId(report->setupId));
        fuzz::check(report->keyText.contains(QLatin1String("PRIVATE KEY")));
    }
}

void checkScan(fuzz::Input& input) {
    QList<ScannedAccessPoint> points;
    while (!input.atEnd() && points.size() < 24) {
        ScannedAccessPoint point;
        point.ssid = QString::fromUtf8(input.chunk());
        point.bssid = QString::fromLatin1(input.chunk());
        point.level = qint16(input.u16());
        points << point;
    }
    const QList<ScannedAccessPoint> boards = WiFiScanner::findRaspberryPiNetworks(points);
    fuzz::check(boards.size() <= points.size());
    QSet<QString> boardNames;
    for (const ScannedAccessPoint& board : boards)
        boardNames.insert(board.ssid);
    const QStringList names = ComputerPanelModel::nearbyHomeWifiSsids(points);
    fuzz::check(names.size() <= 6);
    fuzz::check(QSet<QString>(names.cbegin(), names.cend()).size() == names.size());
    for (const QString& name : names)
        fuzz::check(!name.isEmpty() && !boardNames.contains(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    if (which % 4 == 3) {
        checkScan(input);
    } else {
        const QByteArray bytes = input.rest();
        const QString output = QString::fromUtf8(bytes);
        switch (which % 4) {
        case 0:
            checkListing(bytes);
            break;
        case 1:
            checkScriptOutput(output);
            break;
        default:
            checkBoardAndKey(output);
            break;
        }
    }
    fuzz::settle();
    return 0;
}
