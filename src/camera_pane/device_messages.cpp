/*
 * Turns the device client's notices into sentences and puts them on the status line through
 * DisplaySnackBar. A notice raised by DeviceNotices reaches DeviceMessages::show, where std::visit
 * picks the say overload for its type. The longer wordings are built by separate text functions,
 * so a say overload only decides how long the text stays and whether it also goes to the debug
 * log. Nothing is remembered between notices: a message that replaces or removes an earlier one
 * finds it by its exact text, which is why those texts come from shared helpers.
 */
#include "camera_pane/device_messages.h"

#include "device/vantrel_control.h"
#include "device/vantrel_link_watch.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"

namespace {

void say(const GuiderNotice& notice) {
    using Kind = GuiderNotice::Kind;
    switch (notice.kind) {
    case Kind::starLost: {
        // Rounds up to whole minutes, so time still left is not announced as 0 min: 61 s gives (61
        // + 59) / 60 = 2, 60 s gives 1, and 1 s also gives 1.
        const qint64 minutes = (notice.secondsLeft + 59) / 60;
        DisplaySnackBar::show(
            QStringLiteral("Guide star lost - searching, guiding stops in %1 min if not found").arg(minutes), 6000);
        break;
    }
    case Kind::starNotRecovered:
        DisplaySnackBar::show(QStringLiteral("Guide star lost - guiding stopped"), 6000);
        break;
    case Kind::starFound:
        DisplaySnackBar::show(QStringLiteral("Guide star found - guiding resumed"));
        break;
    case Kind::guidingStopped:
        DisplaySnackBar::show(QStringLiteral("Guiding stopped"));
        break;
    case Kind::settling:
        DisplaySnackBar::show(QStringLiteral("Dithering - waiting to settle before the next exposure"), 5000);
        break;
    }
}

void say(const PolarAlignTurnNotice& notice) {
    // The duration is passed twice, in milliseconds for how long the message stays and in whole
    // seconds as the third argument: 12 s becomes 12000 and 12.
    DisplaySnackBar::show(QStringLiteral("Polar align: rotating RA axis"), notice.seconds * 1000, notice.seconds);
}

void say(const SlewNotice& notice) {
    const QString text = notice.message.isEmpty() ? QStringLiteral("Mount is slewing") : notice.message;
    // Below one second there is no usable duration, so the text is shown without one and the snack
    // bar's default applies. With seconds = 8 it is shown for 8000 ms with 8 as the third
    // argument.
    if (notice.seconds >= 1)
        DisplaySnackBar::show(text, notice.seconds * 1000, notice.seconds);
    else
        DisplaySnackBar::show(text);
}

void say(const PositionChecksNotice& notice) {
    DisplaySnackBar::show(notice.failing ? QStringLiteral("Telescope position checks are failing")
                                         : QStringLiteral("Telescope position checks are working again"));
}

void say(const PhotoNotSavedNotice& notice) {
    DisplaySnackBar::show(QStringLiteral("Photo not saved: ") + notice.reason);
}

// Long enough to be read after the countdown it replaces.
constexpr int kUnansweredGotoMessageMs = 10000;
constexpr int kRunCutMessageMs = 10000;
// A role the link did not bring back is said this long.
constexpr int kRoleAfterLossMessageMs = 10000;
// The silence message stays until it is cleared or the link is given up.
constexpr int kSilenceMessageMs = int(VantrelLinkWatch::kSilenceLostMs);
constexpr int kAnswersAgainMs = 3000;

// Said on the status line and in the developer's log.
void sayAndLog(const QString& text, int durationMs) {
    // The log gets the same wording the user sees, so the two can be matched later.
    addDebugMessage(text);
    DisplaySnackBar::show(text, durationMs);
}

void say(const GotoUnansweredNotice& notice) {
    // The notice arrives already worded; only the display time is chosen here.
    DisplaySnackBar::show(notice.message, kUnansweredGotoMessageMs);
}

// Words what became of a run that was under way when the link dropped. The run's name is inserted
// in mid-sentence, so it has to read well after "the": "capture" gives "The capture finished while
// the link was down".
QString runCutText(const RunCutNotice& notice) {
    const QString& run = notice.run;
    // An empty outcome means that nothing is known yet. This test must come before the switch,
    // which dereferences the optional.
    if (!notice.outcome)
        return QStringLiteral("Link lost during the %1: its outcome is unknown until the link is back").arg(run);
    // There is no default label, so a compiler that checks enum switches can point out a
    // RunOutcome added without a sentence.
    switch (*notice.outcome) {
    case RunOutcome::stillRunning:
        return QStringLiteral("The %1 went on while the link was down and is still running").arg(run);
    case RunOutcome::finished:
        return QStringLiteral("The %1 finished while the link was down").arg(run);
    case RunOutcome::failed:
        return QStringLiteral("The %1 failed while the link was down").arg(run);
    case RunOutcome::notRunning:
        return QStringLiteral("The telescope reports no %1: it ended while the link was down").arg(run);
    case RunOutcome::stoppedByLoss:
        return QStringLiteral("The %1 did not finish: it stopped when the link was lost").arg(run);
    }
    return {};
}

void say(const RunCutNotice& notice) {
    sayAndLog(runCutText(notice), kRunCutMessageMs);
}

// Explains why a connection ended up with less than full control. An empty result means there is
// nothing to tell the user, and the say overload below relies on that.
QString viewerAccessText(const ViewerAccessNotice& notice) {
    const QString& master = notice.masterName;
    switch (notice.result) {
    case AccessResult::wrongPassword:
        return QStringLiteral("Wrong password for ") + notice.login + QStringLiteral(" - connected as viewer");
    case AccessResult::inUse:
        // The holder's name may be empty, and the general wording avoids a sentence with a gap
        // where the name belongs.
        return master.isEmpty() ? QStringLiteral("Viewing - control is in use")
                                : QStringLiteral("Viewing - ") + master + QStringLiteral(" has control");
    case AccessResult::busy:
        return QStringLiteral("Telescope is busy - connected as viewer");
    case AccessResult::guest:
        return QStringLiteral("Connected as ") + notice.userName +
               QStringLiteral(" - sign in with a Korvo account to take control");
    case AccessResult::viewOnly:
        return QStringLiteral("Connected as viewer");
    case AccessResult::badPass:
        return QStringLiteral("The telescope did not accept your login - sign in again in your profile");
    case AccessResult::passExpired:
        return QStringLiteral("Your login has expired - connect to the internet once to renew it");
    case AccessResult::needAccount:
        return notice.login + QStringLiteral(" has no account on this telescope - sign in with a Korvo account");
    case AccessResult::lent:
        // lentToMaster separates the user's own loan, which can be taken back, from a loan between
        // other people, where the name is left out.
        return notice.lentToMaster ? QStringLiteral("You lent control to ") + master +
                                         QStringLiteral(" - take it back from your profile")
                                   : QStringLiteral("Viewing - control is lent to someone else");
    // These results are listed rather than left to a default, so that staying silent for them is
    // an explicit choice.
    case AccessResult::granted:
    case AccessResult::legacyBlocked:
    case AccessResult::unknown:
        break;
    }
    return {};
}

void say(const ViewerAccessNotice& notice) {
    const QString text = viewerAccessText(notice);
    // Keeps the status line untouched for the results that have no text, instead of replacing its
    // message with a blank one.
    if (!text.isEmpty()) DisplaySnackBar::show(text);
}

QString roleAfterLossText(const RoleAfterLossNotice& notice) {
    using Kind = RoleAfterLossNotice::Kind;
    // Built once because three of the four cases end with it; loanReturned does not use it, since
    // control is then back with the user.
    const QString holder = notice.master + QStringLiteral(" has control now");
    switch (notice.kind) {
    case Kind::otherHasControl:
        return holder;
    case Kind::loanEnded:
        // The lender may be unknown. With lender A and master B the text is "The loan from A ended
        // - B has control now"; without a lender it is "The loan ended - B has control now".
        return (notice.lender.isEmpty()
                    ? QStringLiteral("The loan ended - ")
                    : QStringLiteral("The loan from ") + notice.lender + QStringLiteral(" ended - ")) +
               holder;
    case Kind::loanReturned:
        return QStringLiteral("Your loan to ") + notice.borrower + QStringLiteral(" ended - control is back with you");
    case Kind::loanTaken:
        return QStringLiteral("Your loan to ") + notice.borrower + QStringLiteral(" ended - ") + holder;
    }
    return {};
}

void say(const RoleAfterLossNotice& notice) {
    sayAndLog(roleAfterLossText(notice), kRoleAfterLossMessageMs);
}

// Covers role changes reported as they happen, while roleAfterLossText covers those found after a
// lost link. Only the lent case takes a name from the notice.
QString roleChangeText(const RoleChangeNotice& notice) {
    using Kind = RoleChangeNotice::Kind;
    switch (notice.kind) {
    case Kind::adminTookControl:
        return QStringLiteral("An admin took control - you are now a viewer");
    case Kind::takenBack:
        return QStringLiteral("The master who lent you control took it back - you are now a viewer");
    case Kind::scriptTookControl:
        return QStringLiteral("A scheduled script took control - you are now a viewer");
    case Kind::controlEnded:
        return QStringLiteral("Control ended - reconnecting as viewer");
    case Kind::lent:
        return notice.lender + QStringLiteral(" lent you control");
    case Kind::free:
        return QStringLiteral("Control is free - taking it back");
    case Kind::released:
        return QStringLiteral("Control released - you are now a viewer");
    }
    return {};
}

void say(const RoleChangeNotice& notice) {
    // Shown for the default time and not logged, unlike the role found after a link loss.
    DisplaySnackBar::show(roleChangeText(notice));
}

void say(const ControlAskNotice& notice) {
    switch (notice.kind) {
    case ControlAskNotice::Kind::asking:
        DisplaySnackBar::show(notice.name + QStringLiteral(" is asking for control - click the key to answer"));
        break;
    case ControlAskNotice::Kind::turnedDown:
        // A refusal can come without a name, so the sentence is turned round to do without one.
        DisplaySnackBar::show(notice.name.isEmpty()
                                  ? QStringLiteral("Your request for control was turned down")
                                  : notice.name + QStringLiteral(" turned down your request for control"));
        break;
    }
}

void say(const ControlRefusalNotice& notice) {
    using Reason = ControlRefusalNotice::Reason;
    switch (notice.reason) {
    case Reason::notController:
        // The wording depends on both the refused action and the current holder, so it is left to
        // controlRefusalText.
        DisplaySnackBar::show(controlRefusalText(notice.action, notice.masterName));
        break;
    case Reason::mountSlewing:
        DisplaySnackBar::show(QStringLiteral("Mount is slewing, controls locked"), notice.seconds * 1000,
                              notice.seconds);
        break;
    case Reason::guiding:
        DisplaySnackBar::show(QStringLiteral("Autoguiding is running — stop guiding first"));
        break;
    }
}

void say(const ChatRefusedNotice& notice) {
    DisplaySnackBar::show(chatRejectMessage(notice.reason));
}

// Follows one silence from its first message through its updates to the answer. The logged flag
// comes with the notice, so whoever raises it decides which repeats reach the log.
void say(const LinkWatchNotice& notice) {
    using Kind = LinkWatchNotice::Kind;
    switch (notice.kind) {
    case Kind::silent: {
        const QString text = DeviceMessages::silenceText(notice.seconds);
        if (notice.logged) addDebugMessage(text);
        // previousSeconds is set when an earlier count is already on show. Its text is rebuilt to
        // identify the message to replace: with 5 before and 6 now, "for 5 s" becomes "for 6 s" in
        // place. This works only while silenceText gives the same string for the same number.
        if (notice.previousSeconds)
            DisplaySnackBar::update(DeviceMessages::silenceText(*notice.previousSeconds), text, kSilenceMessageMs);
        else
            DisplaySnackBar::show(text, kSilenceMessageMs);
        break;
    }
    case Kind::answersAgain:
        sayAndLog(DeviceMessages::answersAgainText(), kAnswersAgainMs);
        break;
    case Kind::pictureWaits:
        if (notice.logged) addDebugMessage(DeviceMessages::pictureWaitsText());
        DisplaySnackBar::show(DeviceMessages::pictureWaitsText(), kSilenceMessageMs);
        break;
    case Kind::pictureBack:
        // Removes the waiting message by its text, so it must be the very string shown by the
        // pictureWaits case.
        DisplaySnackBar::withdraw(DeviceMessages::pictureWaitsText());
        break;
    }
}

} // namespace

DeviceMessages::DeviceMessages(QObject* parent) : QObject(parent) {
    // Passing this as the context ends the connection when the object is destroyed. Each instance
    // makes its own connection, so a second one alive at the same time would show every notice
    // twice.
    connect(&DeviceNotices::instance(), &DeviceNotices::raised, this, &DeviceMessages::show);
}

void DeviceMessages::show(const DeviceNotice& notice) {
    // The overload is chosen at compile time for each type the notice can hold. A new type needs
    // its own say above this line, because the lambda finds the overloads declared before it.
    std::visit([](const auto& each) { say(each); }, notice);
}
