/*
 * Puts guider notices into words on the status line: the constructor connects the signal of the
 * shared GuiderNotices instance to the static show, which picks a text and, for some kinds, a
 * display time.
 */
#include "camera_pane/guider_messages.h"

#include "platform/display_snack_bar.h"

GuiderMessages::GuiderMessages(QObject* parent) : QObject(parent) {
    connect(&GuiderNotices::instance(), &GuiderNotices::raised, this, &GuiderMessages::show);
}

void GuiderMessages::show(const GuiderNotice& notice) {
    using Kind = GuiderNotice::Kind;
    switch (notice.kind) {
    case Kind::starLost: {
        // Rounds up to whole minutes: 61 s gives (61 + 59) / 60 = 2, 60 s gives 1.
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
