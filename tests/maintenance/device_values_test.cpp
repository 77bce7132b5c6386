// The values that may enter a device command, the reading of a script run's output and of the
// photo listing, and the other pure rules of the maintenance panels.

#include "maintenance/computer_panel_model.h"
#include "maintenance/device_commands.h"
#include "maintenance/download_list_model.h"
#include "maintenance/shutdown_outcome.h"
#include "pane/maintenance_messages.h"

#include "support/log_lines.h"


#include <gtest/gtest.h>

namespace {

// Converts to std::string so that a failed comparison prints readable text.
std::string text(const QString& value) {
    return value.toStdString();
}

// One row of a value table: label names the row in a failure, and accepted means that the check
// must return no error.
struct ValueCase {
    const char* label;
    QString value;
    bool accepted;
};

// The checks return an optional error text, so a missing value means accepted. The refused rows
// hold signs that could end a quoted word, start another command or hide the real host, besides
// plain mistakes such as no scheme.
TEST(DeviceValues, AccountServerAddressesThatMayReachTheLinkScript) {
    const QList<ValueCase> cases = {
        {"https origin", "https://accounts.korvo.app", true},
        {"http with port and path", "http://127.0.0.1:8443/api/v1", true},
        {"hyphenated host", "https://eu-1.korvo-accounts.example", true},
        {"other scheme", "ftp://accounts.korvo.app", false},
        {"no scheme", "accounts.korvo.app", false},
        {"blank", "https://accounts.korvo.app/a b", false},
        {"single quote", "https://accounts.korvo.app/'; rm -rf ~; '", false},
        {"double quote", "https://acc\"ounts.korvo.app", false},
        {"command substitution", "https://$(reboot).korvo.app", false},
        {"semicolon", "https://a.korvo.app;reboot", false},
        {"user info", "https://user@accounts.korvo.app", false},
        {"line break", "https://accounts.korvo.app\nreboot", false},
        {"empty", "", false},
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(!DeviceValues::serverUrlError(c.value).has_value(), c.accepted) << c.label << ": " << text(c.value);
}

// The name limit counts UTF-8 bytes, not characters: 16 letters of two bytes make 32 and pass, 17
// make 34 and fail. Quotes, backslash and dollar are allowed in a name; control characters, 127
// included, are not.
TEST(DeviceValues, AccessPointNameAndPassphraseWithinTheAccessPointsLimits) {
    const QList<ValueCase> names = {
        {"ascii with specials", "Korvo 'AP' \"&\\/ $x", true},
        {"32 ascii bytes", QString(32, u'a'), true},
        {"33 ascii bytes", QString(33, u'a'), false},
        {"16 two-byte characters", QString(16, QChar(0x00e9)), true},
        {"17 two-byte characters (34 bytes)", QString(17, QChar(0x00e9)), false},
        {"empty", "", false},
        {"tab", "Korvo\tAP", false},
        {"line break", "Korvo\nAP", false},
        {"delete character", QStringLiteral("Korvo") + QChar(127), false},
    };
    for (const ValueCase& c : names)
        EXPECT_EQ(!DeviceValues::accessPointSsidError(c.value).has_value(), c.accepted) << c.label;

    // The passphrase takes 8 to 63 printable ASCII characters, so both edges are tried from each
    // side: 7 and 64 fail, 8 and 63 pass.
    const QList<ValueCase> passphrases = {
        {"7 characters", "1234567", false},
        {"8 characters", "12345678", true},
        {"63 characters", QString(63, u'x'), true},
        {"64 characters", QString(64, u'x'), false},
        {"every printable sign", "a'b\"c\\d&e/f$g`h!i ~", true},
        {"non-ascii", QStringLiteral("passwörd1"), false},
        {"line break", "password\nreboot", false},
        {"empty", "", false},
    };
    for (const ValueCase& c : passphrases)
        EXPECT_EQ(!DeviceValues::accessPointPassphraseError(c.value).has_value(), c.accepted) << c.label;
    // value_or("") turns a missing error into an empty text, so a wrongly accepted value fails the
    // comparison instead of reading an empty optional.
    EXPECT_EQ(DeviceValues::accessPointPassphraseError("1234567").value_or(""),
              "Password must be at least 8 characters long.");
    EXPECT_EQ(DeviceValues::accessPointSsidError("").value_or(""), "SSID cannot be empty.");
}

// The home network's name has the same 32-byte limit as the access point's, but its password may
// be empty.
TEST(DeviceValues, HomeNetworkNameAndPassword) {
    const QList<ValueCase> names = {
        {"32 ascii bytes", QString(32, u'n'), true},
        {"17 two-byte characters (34 bytes)", QString(17, QChar(0x00fc)), false},
        {"empty", "", false},
        {"line break", "home\nnet", false},
        {"quotes and slashes", "Home \"5G\" / O'Brien & co\\", true},
    };
    for (const ValueCase& c : names)
        EXPECT_EQ(!DeviceValues::homeSsidError(c.value).has_value(), c.accepted) << c.label;
    // Each refusal says what is wrong.
    const QList<std::pair<QString, QString>> refusals = {
        {"", "Wi-Fi name must be 1-32 characters."},
        {QString(33, u'n'), "Wi-Fi name must be 1-32 characters."},
        {"home\nnet", "Wi-Fi name cannot contain a line break."},
        {"home\rnet", "Wi-Fi name cannot contain a line break."},
        {"home\tnet", "Wi-Fi name cannot contain control characters."},
        {QString(17, QChar(0x00fc)), "Wi-Fi name must fit in 32 bytes; this one takes 34 (accented and non-Latin "
                                     "letters take 2 to 4 bytes each)."},
    };
    // The name text hides the helper function inside this loop, so the label is converted with
    // toStdString() directly.
    for (const auto& [name, text] : refusals)
        EXPECT_EQ(DeviceValues::homeSsidError(name).value_or(""), text) << name.toStdString();

    // An empty password stands for an open network; any other needs 8 to 63 characters. Blanks are
    // counted and not trimmed: two blanks and six letters make 8 and pass, two blanks and five
    // letters make 7 and fail.
    const QList<ValueCase> passwords = {
        {"empty is an open network", "", true},
        {"7 characters", "abcdefg", false},
        {"8 characters", "abcdefgh", true},
        {"63 characters", QString(63, u'p'), true},
        {"64 characters", QString(64, u'p'), false},
        {"blanks around count", "  abcdef", true},
        {"blanks around, 7 in all", "  abcde", false},
        {"line break would split the credentials file", "abcdefgh\nx", false},
    };
    for (const ValueCase& c : passwords)
        EXPECT_EQ(!DeviceValues::homePasswordError(c.value).has_value(), c.accepted) << c.label;
    EXPECT_EQ(DeviceValues::homePasswordError("short").value_or(""), "Wi-Fi password must be 8-63 characters.");
}

// A script may print anything, even a line that looks like a status. Only the line with this run's
// token counts, and parse() takes it out of the text that it returns.
TEST(ScriptResults, SuccessComesFromTheRunsOwnMarkedStatusOnly) {
    // A fixed token keeps the rows readable and surely different from the row with another run's
    // mark. It is 32 lowercase hex digits, so the optional holds a value.
    const RunStatusMark mark = *RunStatusMark::fromToken("0123456789abcdef0123456789abcdef");
    const QString status = mark.key();
    // status is empty when no exit status could be read, which is not the same as a status of 0.
    // text is the output that must remain once the status line is gone.
    struct Case {
        const char* label;
        QString output;
        std::optional<int> status;
        QString text;
    };
    // When the script's last line has no line feed, the status follows it directly: "no space" and
    // the mark share one line, and the text must come back as "no space" with a line feed. An
    // unexpanded "$?" gives no status, but its line is still removed. Another run's mark is
    // ordinary output and stays. Error output that arrives after the status is kept as well.
    const QList<Case> cases = {
        {"plain success", "done\n" + status + "0\n", 0, "done\n"},
        {"CRLF output", "korvo-network: ok\r\n" + status + "0\r\n", 0, "korvo-network: ok\n"},
        {"script printed exit=0 itself but failed", "exit=0\nkorvo-link: error: no token\n" + status + "1\n", 1,
         "exit=0\nkorvo-link: error: no token\n"},
        {"script printed exit=0, then ended without a line feed", "exit=0\nno space" + status + "1\n", 1,
         "exit=0\nno space\n"},
        {"script printed exit=0 without a line feed", "exit=0" + status + "1\n", 1, "exit=0\n"},
        {"script printed the plain form last", status + "3\nexit=0\n", 3, "exit=0\n"},
        {"another run's mark", "exit-ffffffffffffffffffffffffffffffff=0\n", std::nullopt,
         "exit-ffffffffffffffffffffffffffffffff=0\n"},
        {"no status line (cut off)", "half of the output", std::nullopt, "half of the output"},
        {"status that is no number", "x\n" + status + "$?\n", std::nullopt, "x\n"},
        {"stderr after the status", status + "0\nbase64: invalid input\n", 0, "base64: invalid input\n"},
    };
    for (const Case& c : cases) {
        const ScriptRunResult result = ScriptResults::parse(c.output, mark);
        EXPECT_EQ(result.exitStatus, c.status) << c.label;
        EXPECT_EQ(text(result.text), text(c.text)) << c.label;
    }
}

// A token is 32 lowercase hex digits. It stands inside double quotes in the command line, where
// the shell would expand a dollar sign.
TEST(RunStatusMark, TokensAreFreshHexAndOnlyHexIsTaken) {
    const RunStatusMark first = RunStatusMark::fresh();
    const RunStatusMark second = RunStatusMark::fresh();
    EXPECT_NE(first.token(), second.token());
    EXPECT_TRUE(RunStatusMark::fromToken(first.token())) << text(first.token());
    // The refused tokens are empty, in capitals, one digit short and one too long. The last two do
    // have 32 characters, with a line feed or "$?" among them, so counting characters alone would
    // let them through.
    for (const char* token : {"", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde",
                              "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcde\n",
                              "0123456789abcdef0123456789abcd$?"})
        EXPECT_FALSE(RunStatusMark::fromToken(token)) << token;
}

// The message shown to the user is the last error line of the output. The script's tag is cut off
// only at the start of a line; in the middle it is part of the text. Without an error line the
// message is built from the script's file name and the verb.
TEST(ScriptResults, FailureMessageIsTheLastErrorLineWithoutItsTag) {
    // script and verb matter for the row without an error line, where they make up the message.
    struct Case {
        const char* label;
        QString output;
        MaintenanceScript script;
        QString verb;
        QString message;
    };
    const RunStatusMark mark = RunStatusMark::fresh();
    const QString status = mark.key();
    const QList<Case> cases = {
        {"tag removed", "korvo-network: error: first\nkorvo-network: error: hostapd is not installed\n" + status + "1",
         MaintenanceScript::network, "install", "error: hostapd is not installed"},
        {"tag in the middle stays", "note korvo-link: error: x\n" + status + "1", MaintenanceScript::link, "install",
         "note korvo-link: error: x"},
        {"no error line", "something\n" + status + "3", MaintenanceScript::network, "install",
         "korvo_network.sh install failed"},
        {"CRLF error line", "korvo-memory: error: no space\r\n" + status + "1\r\n", MaintenanceScript::memory, "lean",
         "error: no space"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(ScriptResults::failureMessage(ScriptResults::parse(c.output, mark), c.script, c.verb)),
                  text(c.message))
            << c.label;
    EXPECT_EQ(text(ScriptResults::timeoutMessage(MaintenanceScript::memory, "desktop")),
              "korvo_memory.sh desktop did not answer");
    // The first line with the key decides, even when its value is empty: the later "setup=abc" is
    // not used. An empty value and a missing key differ, as the last check expects no value at
    // all. Blanks around a value are trimmed.
    EXPECT_EQ(ScriptResults::value("setup=\nsetup=abc\n", "setup"), QString());
    EXPECT_EQ(ScriptResults::value("x=1\nproblem=  no route  \n", "problem"), QStringLiteral("no route"));
    EXPECT_EQ(ScriptResults::value("x=1\n", "problem"), std::nullopt);
}

// The values hold quotes, a backtick and a command substitution, so a value pasted into the
// command as it is would show up in these checks.
TEST(DeviceCommands, SecretsTravelOnlyInsideBase64AndValuesAreQuoted) {
    const DeviceCommands commands;
    const QString ssid = QStringLiteral("Home '5G' $(reboot)");
    const QString password = QStringLiteral("pa\"ss'wo`rd&;");
    const QString prefix = commands.homeWifiPrefix(ssid, password);
    EXPECT_FALSE(prefix.contains(password));
    EXPECT_FALSE(prefix.contains(QStringLiteral("reboot")));
    // The encoded data is the name and the password, each ended by a line feed. This is why the
    // value checks refuse line breaks: one more would shift the lines.
    EXPECT_TRUE(prefix.contains(QString::fromLatin1((ssid + "\n" + password + "\n").toUtf8().toBase64())));
    // The parenthesis opens a subshell, so the umask that keeps the new file private to its owner
    // does not carry over to later commands.
    EXPECT_TRUE(prefix.startsWith("(umask 077; echo '"));
    // A command put after this prefix runs only if the prefix succeeded.
    EXPECT_TRUE(prefix.endsWith(" && "));

    const QString link = commands.linkPrefix(QStringLiteral("server=https://a.example\nsetup=s1\ntoken=tok-123\n"));
    EXPECT_FALSE(link.contains(QStringLiteral("tok-123")));
    // The settings go to a second file that is then renamed over the real one. A reader finds
    // either the old or the new content, and a failed write leaves the old file in place.
    EXPECT_TRUE(link.contains(
        QStringLiteral("link.conf.new') && mv -f '/home/pi/korvo/link.conf.new' '/home/pi/korvo/link.conf' && ")))
        << text(link);

    const RunStatusMark mark = *RunStatusMark::fromToken("00112233445566778899aabbccddeeff");
    // The semicolon before echo makes the status line appear after a failure too, and $? is then
    // the script's own exit status. The 2>&1 brings error lines into the same output that
    // ScriptResults reads.
    EXPECT_EQ(text(commands.scriptCommand(MaintenanceScript::link, "install", {"https://a.example"}, mark)),
              "sudo bash '/home/pi/AP/korvo_link.sh' install 'https://a.example' 2>&1; "
              "echo \"exit-00112233445566778899aabbccddeeff=$?\"");
    // The names' bytes, NUL-ended, travel as base64: a quote, a "-rf" or a Latin-1 byte is data only.
    const QList<QByteArray> names = {"a  b.fits", "it's.fits", "-rf", "\xE9t\xE9.fits"};
    // The NULs are appended as single characters because a string literal converted to QByteArray
    // ends at its first NUL.
    const QByteArray records =
        QByteArray("a  b.fits") + '\0' + "it's.fits" + '\0' + "-rf" + '\0' + "\xE9t\xE9.fits" + '\0';
    // If the cd fails, nothing is deleted and the status line reports that failure. Otherwise $?
    // is the status of xargs, the last command in the pipe. -0 splits at the NULs, so blanks and
    // quotes in names are harmless, and -- makes "-rf" a file name instead of options.
    EXPECT_EQ(text(commands.deletePhotosCommand(names, mark)),
              "cd '/home/pi/korvo/photos' && printf '%s' '" + records.toBase64().toStdString() +
                  "' | base64 -d | xargs -0 rm -f --; echo \"exit-00112233445566778899aabbccddeeff=$?\"");
    // Without -r, rm refuses folders, so only files can be deleted this way.
    EXPECT_FALSE(commands.deletePhotosCommand({"x"}, mark).contains(QStringLiteral(" -r ")));

    // CRLF in the asset arrives as LF.
    const QString upload = commands.uploadCommand(MaintenanceScript::memory, QStringLiteral("a\r\nb\r\n"));
    // Bash takes a carriage return as part of a word, so a script uploaded with CRLF would not run
    // as written.
    EXPECT_TRUE(upload.contains(QString::fromLatin1(QByteArray("a\nb\n").toBase64()))) << text(upload);
    // The text for display names only the target and leaves out the encoded script.
    EXPECT_EQ(text(commands.uploadDisplay(MaintenanceScript::memory)), "upload /home/pi/AP/korvo_memory.sh");
}

// The token becomes part of a path under /tmp, so a slash, dots or a blank must not get in. It may
// be shorter than a run's token, here four digits, but the one with 33 digits is refused.
TEST(DeviceCommands, DownloadArchiveNamesComeOnlyFromHexTokens) {
    EXPECT_EQ(DeviceCommands::downloadArchivePath("0a9f"), QStringLiteral("/tmp/korvo_download_0a9f.tar"));
    for (const char* token : {"", "0A9F", "../x", "ab cd", "123456789012345678901234567890123"})
        EXPECT_EQ(DeviceCommands::downloadArchivePath(token), std::nullopt) << token;
    const RunStatusMark mark = *RunStatusMark::fromToken("00112233445566778899aabbccddeeff");
    const QByteArray records = QByteArray("a b") + '\0' + "it's" + '\0';
    // tar reads the names from its input through -T -. --null splits them at the NULs, and
    // --verbatim-files-from keeps a name with a leading dash from being read as an option.
    EXPECT_EQ(
        DeviceCommands().archivePhotosCommand({"a b", "it's"}, "/tmp/korvo_download_1.tar", mark),
        QStringLiteral("cd '/home/pi/korvo/photos' && printf '%s' '") + QString::fromLatin1(records.toBase64()) +
            QStringLiteral("' | base64 -d | tar -cf '/tmp/korvo_download_1.tar' --null --verbatim-files-from -T -; "
                           "echo \"exit-00112233445566778899aabbccddeeff=$?\""));
}

// A pattern's "$" also matches before a final line feed; every value check must end at the end.
TEST(DeviceValues, ATrailingLineBreakNeverPassesACheck) {
    for (const char* end : {"\n", "\r\n"}) {
        const QString tail = QString::fromLatin1(end);
        EXPECT_TRUE(DeviceValues::serverUrlError(QStringLiteral("https://korvo.test") + tail)) << text(tail);
        EXPECT_EQ(DeviceCommands::downloadArchivePath(QStringLiteral("0a9f") + tail), std::nullopt) << text(tail);
        // scriptCommand returns a plain string and has no way to report an error, so a verb that
        // fails the check is replaced by the word invalid-verb.
        const QString command = DeviceCommands().scriptCommand(MaintenanceScript::memory,
                                                               QStringLiteral("status") + tail, {}, RunStatusMark::fresh());
        EXPECT_TRUE(command.contains(QStringLiteral(" invalid-verb "))) << text(command);
    }
    // The same values without the line break pass, which shows that the tail alone caused the
    // refusals above.
    EXPECT_FALSE(DeviceValues::serverUrlError(QStringLiteral("https://korvo.test")));
    EXPECT_TRUE(
        DeviceCommands()
            .scriptCommand(MaintenanceScript::memory, QStringLiteral("status"), {}, RunStatusMark::fresh())
            .contains(" status "));
}

// Each record is a type, a size and a name, parted by tabs and ended by a NUL, because a file name
// may hold blanks and even line breaks.
TEST(PhotoListing, NulSeparatedRecordsKeepEveryPlainNameAndRefuseTheRest) {
    // The log is emptied first because the last check counts its lines.
    resetDebugLogForTests();
    const QStringList records = {"f\t1024\tA_one.fits", "f\t5\tA_two  spaces.fits", "f\t7\t lead.fits",
                                 "l\t3\tlink.fits", "d\t4096\tA_dir.fits", "f\tx\tA_odd.fits", "f\t9\tline\nbreak.fits",
                                 // Not one entry of the folder: a delete or pack of these would reach past it.
                                 "f\t1\t../outside.fits", "f\t1\tsub/inner.fits", "f\t1\t/etc/passwd", "d\t4096\t.",
                                 "d\t4096\t..", "f\t1\t", "exit=0\n"};
    // Six of the 14 records remain. The link and the malformed record are left out, while a size
    // that is no number reads as 0 and keeps its file.
    QList<FileInfo> expected = {
        {"A_one.fits", 1024, false, {}}, {"A_two  spaces.fits", 5, false, {}}, {" lead.fits", 7, false, {}},
        {"A_dir.fits", 4096, true, {}},  {"A_odd.fits", 0, false, {}},         {"line\nbreak.fits", 9, false, {}},
    };
    QByteArray listing = records.join(QChar(0)).toUtf8();
    // A name that is not UTF-8 reads as Latin-1 and keeps its bytes; a UTF-8 one is its text.
    listing += QByteArray("\0f\t3\t\xE9t\xE9.fits\0f\t4\t\xC3\xA9t\xC3\xA9.fits", 28);
    // The last field holds the raw bytes and is filled only where the text could not give them
    // back. Both files show the same name here.
    expected << FileInfo{QStringLiteral("\u00E9t\u00E9.fits"), 3, false, "\xE9t\xE9.fits"}
             << FileInfo{QStringLiteral("\u00E9t\u00E9.fits"), 4, false, {}};
    const QList<FileInfo> parsed = PhotoListing::parse(listing);
    EXPECT_EQ(parsed, expected);
    // Stops the test when the size is wrong, since the next lines read entries 6 and 7.
    ASSERT_EQ(parsed.size(), 8);
    // bytes() gives the name as it is on the disk, so a command built from it reaches the right
    // one of two files that look alike.
    EXPECT_EQ(parsed[6].bytes(), "\xE9t\xE9.fits");
    EXPECT_EQ(parsed[7].bytes(), "\xC3\xA9t\xC3\xA9.fits");
    // Eight records were dropped but only five give this message, so the rest go without it.
    EXPECT_EQ(loggedLines("DownloadView: listed name refused").size(), 5);
}

// Letters outside ASCII, blanks and signs other than "_" and "-" are dropped, and the rest is cut
// to 32 characters. When nothing is left, as with "!!!", the prefix is "guest".
TEST(DownloadRules, OwnFilePrefix) {
    const QList<std::pair<QString, QString>> cases = {
        {"Obs Two!", "ObsTwo"},        {"", "guest"},      {"!!!", "guest"},
        {"guest_42", "guest_42"},      {"a-b_c", "a-b_c"}, {QString(40, u'u'), QString(32, u'u')},
        {QStringLiteral("Zoë"), "Zo"},
    };
    for (const auto& [name, prefix] : cases)
        EXPECT_EQ(text(DownloadListModel::ownFilePrefix(name)), text(prefix)) << text(name);
    // An empty name counts as a guest, and so does one starting with "guest_". The underscore
    // matters: "guestbook" is an ordinary user.
    EXPECT_TRUE(isGuestUser(""));
    EXPECT_TRUE(isGuestUser("guest_7"));
    EXPECT_FALSE(isGuestUser("guestbook"));
}

// A chosen imager type decides the route. With none chosen the two flags do, and the first wins
// when both are set: true and true give dslr, false and true give ccd.
TEST(DownloadRules, ImagerRoutesAndTheirFiles) {
    EXPECT_EQ(DownloadListModel::imagerRouteFor(ImagerType::ccd, true, false), ImagerRoute::ccd);
    EXPECT_EQ(DownloadListModel::imagerRouteFor(ImagerType::none, true, true), ImagerRoute::dslr);
    EXPECT_EQ(DownloadListModel::imagerRouteFor(ImagerType::none, false, true), ImagerRoute::ccd);
    EXPECT_EQ(DownloadListModel::imagerRouteFor(ImagerType::none, false, false), ImagerRoute::none);
    struct Case {
        ImagerRoute route;
        const char* name;
        bool listed;
    };
    // The ending is compared without regard to case, as "X_c.FITS" shows. Each route lists its own
    // formats only, and the route none lists nothing.
    const QList<Case> cases = {
        {ImagerRoute::dslr, "X_IMG_0001.CR2", true}, {ImagerRoute::dslr, "X_a.nef", true},
        {ImagerRoute::dslr, "X_a.fits", false},      {ImagerRoute::ccd, "X_b.ser", true},
        {ImagerRoute::ccd, "X_c.FITS", true},        {ImagerRoute::ccd, "X_d.cr3", false},
        {ImagerRoute::none, "X_e.fits", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadListModel::matchesImagerRoute(c.route, c.name), c.listed) << c.name;
}

// Signal strength is in negative numbers, so -30 is stronger than -90. Strong appears twice and is
// suggested once, and the entry without a name is skipped although its signal is strong. Strong
// and N1 to N5 fill the six places, which leaves Weak out.
TEST(WifiSuggestions, AtMostSixStrongestFirstWithoutTheBoardsOwnNetworks) {
    QList<ScannedAccessPoint> scan = {
        {"Weak", "00:11:22:33:44:01", -90},    {"Strong", "00:11:22:33:44:02", -30},
        {"", "00:11:22:33:44:03", -20},        {"Strong", "00:11:22:33:44:04", -60},
        {"KorvoAP", "dc:a6:32:00:00:01", -10}, {"KorvoAP", "00:11:22:33:44:05", -70},
        {"N1", "00:11:22:33:44:06", -40},      {"N2", "00:11:22:33:44:07", -41},
        {"N3", "00:11:22:33:44:08", -42},      {"N4", "00:11:22:33:44:09", -43},
        {"N5", "00:11:22:33:44:10", -44},
    };
    // The scanner itself is asked which networks belong to a board, so the test does not repeat
    // its rule. If the address in the scan stopped counting as a board's, the check below would
    // say so before the suggestions are compared.
    const QStringList own = [&] {
        QStringList names;
        for (const ScannedAccessPoint& p : WiFiScanner::findRaspberryPiNetworks(scan))
            names << p.ssid;
        return names;
    }();
    ASSERT_EQ(own, QStringList{"KorvoAP"}) << "the test needs one board prefix in its scan";
    EXPECT_EQ(ComputerPanelModel::nearbyHomeWifiSsids(scan), (QStringList{"Strong", "N1", "N2", "N3", "N4", "N5"}));
    EXPECT_TRUE(ComputerPanelModel::nearbyHomeWifiSsids({}).isEmpty());
}

// A device that shuts down may cut the connection before it answers. A lost connection, a timeout
// or a reset therefore counts as a started shutdown, whatever the letter case of the text. Another
// failure is shown with its own text, and with neither path used the message says that the mount
// could not be told.
TEST(ShutdownOutcome, MessagesByPathAndFailure) {
    const QString started = QStringLiteral("Shutdown started — mount keeps power ~30s");
    struct Case {
        const char* label;
        bool ssh;
        bool told;
        // Holds the SSH error text; no value means that no failure was reported.
        std::optional<QString> failure;
        QString message;
    };
    const QList<Case> cases = {
        {"ssh and device", true, true, std::nullopt, started},
        {"device only", false, true, std::nullopt, started},
        {"nothing told", false, false, std::nullopt, "Could not tell the mount to shut down the SBC"},
        {"connection dropped", true, false, QStringLiteral("SSHManager: Command execution failed: Connection lost"),
         started},
        {"timed out", true, false, QStringLiteral("Timeout"), started},
        {"socket reset", true, true, QStringLiteral("peer RESET"), started},
        {"other failure", true, false, QStringLiteral("permission denied"),
         "Error sending shutdown command: permission denied"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(MaintenanceMessages::text(shutdownOutcome(c.ssh, c.told, c.failure))), text(c.message))
            << c.label;
}

// Hours and minutes are each padded with a zero, so 7 and 0 show as 07:00, and midnight is 00:00.
TEST(PowerSchedule, TimesShowAsTwoDigits) {
    EXPECT_EQ(text(formatHm({7, 0})), "07:00");
    EXPECT_EQ(text(formatHm({17, 5})), "17:05");
    EXPECT_EQ(text(formatHm({0, 0})), "00:00");
}

} // namespace
