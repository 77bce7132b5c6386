#include "ssh/ssh_commands.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(SshCommandsTest, ShellQuoteKeepsEveryTextOneWord) {
    const std::pair<QString, QString> cases[] = {
        {"", "''"},
        {"poweroff", "'poweroff'"},
        {"it's", "'it'\\''s'"},
        {"'; echo INJECTED; '", "''\\''; echo INJECTED; '\\'''"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SshCommands::shellQuote(text), expected) << text.toStdString();

    // What a POSIX shell makes of the quoted word is exactly the text, whatever it holds.
    const QString hostile[] = {"'; echo INJECTED; '", "$(echo INJECTED)", "`echo INJECTED`", "a\nb; echo INJECTED",
                               "\\' \" $HOME *", "'\\''"};
    for (const QString& text : hostile) {
        QProcess shell;
        shell.start("/bin/sh", {"-c", "printf '%s' " + SshCommands::shellQuote(text)});
        ASSERT_TRUE(shell.waitForFinished(5000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), text) << text.toStdString();
    }
}

TEST(SshCommandsTest, DelayedRootCommandQuotesTheCallersCommand) {
    EXPECT_EQ(SshCommands::delayedRootCommand(u"poweroff"),
              "sudo sh -c 'sleep 1; poweroff' < /dev/null > /dev/null 2>&1 &");
    EXPECT_EQ(SshCommands::delayedRootCommand(u"echo \"x\"; reboot"),
              "sudo sh -c 'sleep 1; echo \"x\"; reboot' < /dev/null > /dev/null 2>&1 &");
    EXPECT_EQ(SshCommands::delayedRootCommand(u"x' && rm -rf / '"),
              "sudo sh -c 'sleep 1; x'\\'' && rm -rf / '\\''' < /dev/null > /dev/null 2>&1 &");
}

TEST(SshCommandsTest, MountPiOffUsesTheBoardsSerialDevice) {
    EXPECT_EQ(SshCommands::mountPiOffCommand(BoardType::unknown),
              "stty -F /dev/serial0 9600 raw cs8 -cstopb -parenb 2>/dev/null; printf 'CI0#' > /dev/serial0");
    EXPECT_EQ(SshCommands::mountPiOffCommand(BoardType::raspberryPi), SshCommands::mountPiOffCommand(BoardType::unknown));
    EXPECT_EQ(SshCommands::mountPiOffCommand(BoardType::bananaPi),
              "stty -F /dev/ttyS3 9600 raw cs8 -cstopb -parenb 2>/dev/null; printf 'CI0#' > /dev/ttyS3");
}

TEST(SshCommandsTest, BoardClassifier) {
    using enum BoardType;
    const std::tuple<QString, BoardType, BoardType> cases[] = {
        {"Raspberry Pi 4 Model B Rev 1.4\n", unknown, raspberryPi},
        {"Raspberry Pi 4 Model B Rev 1.4\n", bananaPi, raspberryPi},
        {"Raspberry Pi 3\nsun8i\n", unknown, bananaPi},
        {"Raspberry Pi compatible BPI-M2\n", raspberryPi, bananaPi},
        {"Banana Pi BPI-M2-Zero\n", unknown, bananaPi},
        {"\nbananapi\n", raspberryPi, bananaPi},
        {"\n", bananaPi, bananaPi}, // nothing read: the probe's answer stands
        {"Orange Pi\n", raspberryPi, raspberryPi},
        {" Raspberry Pi\n", unknown, unknown}, // it must begin the output
    };
    for (const auto& [output, current, expected] : cases) {
        EXPECT_EQ(SshCommands::classifyBoard(output, current), expected) << output.toStdString();
    }
    EXPECT_EQ(boardTypeName(unknown), "unknown");
    EXPECT_EQ(boardTypeName(raspberryPi), "raspberry_pi");
    EXPECT_EQ(boardTypeName(bananaPi), "banana_pi");
}

TEST(SshCommandsTest, RelayKeySplit) {
    const QString key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----";
    const auto report = SshCommands::parseRelayKeyOutput("  setup-42 \n--\n" + key + "\n");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->setupId, "setup-42");
    EXPECT_EQ(report->keyText, key);

    const QString refused[] = {
        "setup-42\n" + key,               // no "--" line
        "\n--\n" + key,                   // empty setup id
        "setup-42\n--\n",                 // no key
        "setup-42\n--\nssh-ed25519 AAAA", // a public key only
        "setup-42\n-- \n" + key,          // "--" not followed by a line feed
    };
    for (const QString& output : refused) {
        EXPECT_FALSE(SshCommands::parseRelayKeyOutput(output).has_value()) << output.toStdString();
    }
}

// Found by fuzzing: the setup id names the key's secret in the secure store and the relay's
// session, which take no id of several lines, control characters or past 128 characters; one
// such id was saved under a name nothing reads back.
TEST(SshCommandsTest, RelayKeyWhoseSetupIdIsNoSetupIdIsRefused) {
    const QString key = "\n--\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----";
    const QString refused[] = {
        "setup-42\nsetup-43",
        QStringLiteral("setup\x01") + "42",
        QString(129, u'a'),
        "..",
    };
    for (const QString& setupId : refused) {
        EXPECT_FALSE(SshCommands::parseRelayKeyOutput(setupId + key).has_value()) << setupId.toStdString();
    }
    EXPECT_TRUE(SshCommands::parseRelayKeyOutput(QString(128, u'a') + key).has_value());
}

} // namespace
