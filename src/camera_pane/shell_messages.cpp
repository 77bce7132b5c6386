#include "camera_pane/shell_messages.h"

#include "platform/display_snack_bar.h"

namespace {

// The words of every shell notice, one overload each: a new notice does not build without its words.
struct ShellNoticeWords {
    void operator()(const ChatRefusedNotice& notice) const {
        DisplaySnackBar::show(notice.reason ? *notice.reason : QStringLiteral("Chat is for signed-in clients only"));
    }

    void operator()(const LendNotice& notice) const {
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
        case LendResult::invalid:
        case LendResult::unknown:
            DisplaySnackBar::show(QStringLiteral("Cannot lend control to ") + notice.name);
            break;
        }
    }

    void operator()(const ControlNotice& notice) const {
        using Kind = ControlNotice::Kind;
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
        DisplaySnackBar::show((notice.master.isEmpty() ? QStringLiteral("Whoever has control") : notice.master) +
                              QStringLiteral(" cannot hand it over - ask again once the master has it back"));
    }

    void operator()(const AccountNotice& notice) const {
        using Kind = AccountNotice::Kind;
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
        case Kind::passwordChanged:
            DisplaySnackBar::show(QStringLiteral("Password changed"));
            break;
        }
    }
};

} // namespace

ShellMessages::ShellMessages(QObject* parent) : QObject(parent) {
    connect(&ShellNotices::instance(), &ShellNotices::raised, this, &ShellMessages::show);
}

void ShellMessages::show(const ShellNotice& notice) {
    std::visit(ShellNoticeWords{}, notice);
}
