#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The online key the telescope's computer reports: its setup id and its private key text.
struct RelayKeyReport {
    QString setupId;
    QString keyText;
};

// The single-board computer behind the telescope, as the login and the probe found it.
enum class BoardType { unknown, raspberryPi, bananaPi };

// "unknown", "raspberry_pi" or "banana_pi", as the terminal names the board.
QString boardTypeName(BoardType board);

// The command lines the SSH maintenance connection sends and the readers of their answers. Static
// helpers only. Every piece of caller text that goes into a command passes through shellQuote.
class SshCommands {
public:
    // One word for a POSIX shell: the text in single quotes, each single quote written as '\''.
    // No text can end the quoting early, so nothing in it is read as shell syntax.
    static QString shellQuote(QStringView text);

    // Prints the device-tree model, a marker line when the Banana Pi image's vendor folder exists,
    // and the first "sun8i" of the processor information.
    static QString boardProbeCommand();
    // The board type that the probe's output shows, or current when it shows neither board.
    static BoardType classifyBoard(QStringView output, BoardType current);

    // Prints the setup id of the link file, a "--" line and the online private key.
    static QString relayKeyCommand();
    // The setup id and key of relayKeyCommand's output, or none when it carries no usable pair.
    static std::optional<RelayKeyReport> parseRelayKeyOutput(QStringView output);

    // Runs command as the superuser one second from now, detached from the connection and with its
    // input and output discarded, so it finishes even when it ends the connection.
    static QString delayedRootCommand(QStringView command);

    // The serial device of the mount controller on that board.
    static QString mountSerialDevice(BoardType board);
    // Sets the mount's serial line (9600 8N1, raw) and sends it "CI0#".
    static QString mountPiOffCommand(BoardType board);
};
