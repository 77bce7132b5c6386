/*
 * Puts each shell notice into words on the snack bar. The shell models raise a variant through the
 * ShellNotices singleton; the constructor connects that signal to the static show, which visits
 * the variant with a stateless functor. The overload for the held type then picks the sentence,
 * usually by switching on the notice's kind. Nothing is stored between notices, so the link line
 * has to bring its own previous text along.
 */
#include "camera_pane/shell_messages.h"

#include "platform/display_snack_bar.h"

namespace {

// The words of every shell notice, one overload each: a new notice does not build without its words.
struct ShellNoticeWords {
    void operator()(const ChatNotSentNotice& notice) const {
        // A given reason replaces the standard sentence entirely; it is not appended to it.
        DisplaySnackBar::show(notice.reason ? *notice.reason : QStringLiteral("Chat is for signed-in clients only"));
    }

    void operator()(const LendNotice& notice) const {
        // An empty result stands for no reply at all, as opposed to a refusal. The return is
        // needed because the switch below dereferences the result.
        if (!notice.result) {
            DisplaySnackBar::show(QStringLiteral("No answer from the telescope"));
            return;
        }
        switch (*notice.result) {
        case LendResult::ok:
            DisplaySnackBar::show(QStringLiteral("Control lent to ") + notice.name +
                                  QStringLiteral(" - you are now a viewer"));
            break;
        case LendResult::notAllowed:
            DisplaySnackBar::show(QStringLiteral("Only the master in control can lend it, not an admin or a borrower"));
            break;
        case LendResult::notWatching:
            DisplaySnackBar::show(notice.name + QStringLiteral(" is no longer connected with a signed-in account"));
            break;
        // Both results share one general sentence, which gives the name but no cause.
        case LendResult::invalid:
        case LendResult::unknown:
            DisplaySnackBar::show(QStringLiteral("Cannot lend control to ") + notice.name);
            break;
        }
    }

    void operator()(const ControlNotice& notice) const {
        using Kind = ControlNotice::Kind;
        // Only tookBack reports a success. The other kinds each name the step that did not work,
        // and none of them carries further detail from the notice.
        switch (notice.kind) {
        case Kind::tookBack:
            DisplaySnackBar::show(QStringLiteral("You have control again"));
            break;
        case Kind::takeBackFailed:
            DisplaySnackBar::show(QStringLiteral("Could not take control back - try again"));
            break;
        case Kind::releaseFailed:
            DisplaySnackBar::show(QStringLiteral("Could not release control"));
            break;
        case Kind::forceTakeFailed:
            DisplaySnackBar::show(QStringLiteral("Could not take control - try again"));
            break;
        case Kind::askRefused:
            DisplaySnackBar::show(QStringLiteral("Only a signed-in viewer can ask for control"));
            break;
        case Kind::askUnanswered:
            DisplaySnackBar::show(QStringLiteral("No answer from the telescope - try again"));
            break;
        }
    }

    void operator()(const MasterCannotLendNotice& notice) const {
        // Without a known master name the sentence still needs a subject, so it begins "Whoever
        // has control cannot hand it over".
        DisplaySnackBar::show((notice.master.isEmpty() ? QStringLiteral("Whoever has control") : notice.master) +
                              QStringLiteral(" cannot hand it over - ask again once the master has it back"));
    }

    void operator()(const AccountChangeNotice& notice) const {
        using Kind = AccountChangeNotice::Kind;
        switch (notice.kind) {
        case Kind::created:
            DisplaySnackBar::show(QStringLiteral("Account ") + notice.name + QStringLiteral(" created"));
            break;
        case Kind::signedIn:
            DisplaySnackBar::show(QStringLiteral("Signed in as ") + notice.name);
            break;
        case Kind::switched:
            DisplaySnackBar::show(QStringLiteral("Now using ") + notice.name);
            break;
        // The only kind here whose text leaves out the account name.
        case Kind::passwordChanged:
            DisplaySnackBar::show(QStringLiteral("Password changed"));
            break;
        }
    }

    void operator()(const PiAccessFileNotice& notice) const {
        using Kind = PiAccessFileNotice::Kind;
        // Common start of all three messages: the server part has succeeded in each case, and only
        // the reason for the missing Pi file differs.
        const QString notWritten = QStringLiteral("Access saved on server; Pi file not written: ");
        switch (notice.kind) {
        case Kind::lineBreak:
            DisplaySnackBar::show(notWritten + QStringLiteral("the server's access text holds a line break"));
            break;
        case Kind::noAnswer:
            DisplaySnackBar::show(notWritten + QStringLiteral("no answer within 20 seconds"));
            break;
        // Only this kind reads notice.reason; the two above have fixed explanations.
        case Kind::failed:
            DisplaySnackBar::show(notWritten + notice.reason);
            break;
        }
    }

    void operator()(const SetupNotice& notice) const {
        using Kind = SetupNotice::Kind;
        switch (notice.kind) {
        case Kind::resumed:
            DisplaySnackBar::show(notice.setup + QStringLiteral(" resumed"));
            break;
        case Kind::suspended:
            DisplaySnackBar::show(notice.setup + QStringLiteral(" suspended"));
            break;
        // Here the reason follows the setup's name after a colon, while the other two kinds ignore
        // it.
        case Kind::failed:
            DisplaySnackBar::show(notice.setup + QStringLiteral(": ") + notice.reason);
            break;
        }
    }

    void operator()(const SetupAccessNotice& notice) const {
        // Built up in parts: setup "Dome", private, master "Ann" and 5 viewers gives "Dome:
        // private · master Ann · 5 viewers", while a public one without a master is just "Dome:
        // public".
        QString message = notice.setup + QStringLiteral(": ") +
                          (notice.isPrivate ? QStringLiteral("private") : QStringLiteral("public"));
        if (!notice.master.isEmpty()) message += QStringLiteral(" · master ") + notice.master;
        // The viewer limit is mentioned for private setups only. The arg call works on this
        // literal alone, before the append, so a percent sign in a setup or master name is left as
        // it is.
        if (notice.isPrivate) message += QStringLiteral(" · %1 viewers").arg(notice.maxViewers);
        DisplaySnackBar::show(message);
    }

    void operator()(const LinkLineNotice& notice) const {
        // An empty text means the link line has nothing more to say: the message it showed before
        // is withdrawn, identified by its text. With no previous text either, nothing happens.
        if (notice.text.isEmpty()) {
            if (!notice.previous.isEmpty()) DisplaySnackBar::withdraw(notice.previous);
            return;
        }
        // An in-place notice passes the old text along with the new one, so that update knows
        // which message is meant. Otherwise previous is ignored and the text is shown as a message
        // of its own.
        if (notice.onlyInPlace)
            DisplaySnackBar::update(notice.previous, notice.text, notice.durationMs);
        else
            DisplaySnackBar::show(notice.text, notice.durationMs);
    }
};

} // namespace

ShellMessages::ShellMessages(QObject* parent) : QObject(parent) {
    // With this object as the connection's context, Qt drops the connection when it is destroyed,
    // although the slot itself is static and uses no member.
    connect(&ShellNotices::instance(), &ShellNotices::raised, this, &ShellMessages::show);
}

void ShellMessages::show(const ShellNotice& notice) {
    std::visit(ShellNoticeWords{}, notice);
}
