#include "camera_pane/shell_messages.h"

#include "platform/display_snack_bar.h"

namespace {

// The words of every shell notice, one overload each: a new notice does not build without its words.
struct ShellNoticeWords {
    void operator()(const ChatRefusedNotice& notice) const {
        DisplaySnackBar::show(notice.reason ? *notice.reason : QStringLiteral("Chat is for signed-in clients only"));
    }
};

} // namespace

ShellMessages::ShellMessages(QObject* parent) : QObject(parent) {
    connect(&ShellNotices::instance(), &ShellNotices::raised, this, &ShellMessages::show);
}

void ShellMessages::show(const ShellNotice& notice) {
    std::visit(ShellNoticeWords{}, notice);
}
