/*
 * Checks how the shell's notices become lines on the status line. The first test passes notices
 * directly to ShellMessages::show(); the second raises them through the shared ShellNotices while
 * a ShellMessages object exists. In both, a StatusLineRecorder stands at the receiving end and
 * keeps what was shown and what was withdrawn.
 */
#include "camera_pane/shell_messages.h"
#include "support/status_line_recorder.h"

#include <gtest/gtest.h>

namespace {

// The shell's notices that no model test words: each with its text, for the default time.
TEST(ShellMessages, EachNoticeHasItsWords) {
    using Control = ControlNotice::Kind;
    using Account = AccountChangeNotice::Kind;
    // Pairs of one notice and its exact text. Several kinds appear with a field left empty, to pin
    // the fallback: without a reason the chat notice uses its standard sentence, and without a
    // name the lending notice says "Whoever has control".
    const std::vector<std::pair<ShellNotice, QString>> cases{
        {ChatNotSentNotice{}, "Chat is for signed-in clients only"},
        {ChatNotSentNotice{QStringLiteral("Too fast")}, "Too fast"},
        {ControlNotice{Control::tookBack}, "You have control again"},
        {ControlNotice{Control::takeBackFailed}, "Could not take control back - try again"},
        {ControlNotice{Control::releaseFailed}, "Could not release control"},
        {ControlNotice{Control::forceTakeFailed}, "Could not take control - try again"},
        {ControlNotice{Control::askRefused}, "Only a signed-in viewer can ask for control"},
        {MasterCannotLendNotice{QStringLiteral("ann")},
         "ann cannot hand it over - ask again once the master has it back"},
        {MasterCannotLendNotice{}, "Whoever has control cannot hand it over - ask again once the master has it back"},
        {AccountChangeNotice{Account::created, QStringLiteral("ann")}, "Account ann created"},
        {AccountChangeNotice{Account::signedIn, QStringLiteral("ann")}, "Signed in as ann"},
        {AccountChangeNotice{Account::switched, QStringLiteral("bob")}, "Now using bob"},
        {AccountChangeNotice{Account::passwordChanged, {}}, "Password changed"},
        {PiAccessFileNotice{PiAccessFileNotice::Kind::lineBreak, {}},
         "Access saved on server; Pi file not written: the server's access text holds a line break"},
        {PiAccessFileNotice{PiAccessFileNotice::Kind::noAnswer, {}},
         "Access saved on server; Pi file not written: no answer within 20 seconds"},
        {SetupNotice{SetupNotice::Kind::failed, QStringLiteral("North"), QStringLiteral("Not found")},
         "North: Not found"},
        {SetupAccessNotice{QStringLiteral("South"), false, {}, 7}, "South: public"},
    };
    StatusLineRecorder statusLine;
    for (const auto& [notice, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        // Cleared for each row, so that the count of one below proves this notice gave a single
        // message.
        statusLine.clear();
        ShellMessages::show(notice);
        // An ASSERT, because the checks that follow index shown[0].
        ASSERT_EQ(statusLine.shown.size(), 1);
        EXPECT_EQ(statusLine.shown[0].text, text);
        EXPECT_EQ(statusLine.shown[0].durationMs, DisplaySnackBar::kDefaultDurationMs);
        EXPECT_FALSE(statusLine.shown[0].countdownSeconds);
    }
}

// The link's line stands aside for a newer message when it only changes in place, and an empty
// line takes down only what it said.
TEST(ShellMessages, TheLinkLineChangesInPlaceAndIsTakenDownByItsText) {
    StatusLineRecorder statusLine;
    // Not used by name again, but it has to stay in scope while the notices are raised.
    ShellMessages messages;
    // The notice carries the text it follows, the new text, the duration and whether it only
    // changes in place. This first one follows nothing and is not in place, so it is shown
    // whatever the line holds.
    ShellNotices::instance().raise(LinkLineNotice{{}, QStringLiteral("lost"), 600000, false});
    ShellNotices::instance().raise(
        LinkLineNotice{QStringLiteral("lost"), QStringLiteral("lost (attempt 1)"), 600000, true});
    ASSERT_EQ(statusLine.texts(), QStringList({"lost", "lost (attempt 1)"}));
    EXPECT_EQ(statusLine.shown.last().durationMs, 600000);
    DisplaySnackBar::show(QStringLiteral("newer"));
    // "lost (attempt 1)" is no longer on the line since "newer" replaced it, so this in-place
    // change must be dropped and not cover the newer message.
    ShellNotices::instance().raise(
        LinkLineNotice{QStringLiteral("lost (attempt 1)"), QStringLiteral("lost (attempt 2)"), 600000, true});
    EXPECT_EQ(statusLine.texts().last(), "newer");
    // With an empty new text the notice becomes a withdrawal of the text it names. That goes out
    // even though "lost (attempt 2)" was never shown, and it names that text only, so "newer" is
    // not affected.
    ShellNotices::instance().raise(LinkLineNotice{QStringLiteral("lost (attempt 2)"), {}, 600000, false});
    EXPECT_EQ(statusLine.withdrawn, QStringList({"lost (attempt 2)"}));
}

} // namespace
