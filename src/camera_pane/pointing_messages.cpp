/*
 * Turns pointing notices into short texts on the status line. The constructor subscribes to the
 * notices, show picks the GoTo or the home-sync wording by the type the notice holds, and the two
 * helpers choose the text by its kind. Refused GoTos also go to the debug log.
 */
#include "camera_pane/pointing_messages.h"

#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "pointing/home_sync_model.h"

namespace {

void showGoto(const GotoNotice& notice) {
    using Kind = GotoNotice::Kind;
    // Kinds that were never sent return at once; the three refusals break out and share the
    // logging below.
    switch (notice.kind) {
    case Kind::blocked: DisplaySnackBar::show(notice.reason); return;
    case Kind::needsSiderealTime: DisplaySnackBar::show(PointingMessages::gotoNeedsSiderealTimeText()); return;
    case Kind::notConnected:
        DisplaySnackBar::show(QStringLiteral("GoTo not sent: the telescope is not connected"));
        return;
    case Kind::refused:
    case Kind::refusedHome:
    case Kind::refusedWithReason: break;
    }
    const QString text = notice.kind == Kind::refusedWithReason ? QStringLiteral("GoTo refused: ") + notice.reason
                         : notice.kind == Kind::refusedHome     ? QStringLiteral("The telescope refused the GoTo home")
                                                                : QStringLiteral("The telescope refused the GoTo");
    addDebugMessage(QStringLiteral("⚠️ ") + text);
    DisplaySnackBar::show(text);
}

void showHomeSync(const HomeSyncNotice& notice) {
    using Kind = HomeSyncNotice::Kind;
    switch (notice.kind) {
    case Kind::plateSolveIsForTheMaster: DisplaySnackBar::show(QStringLiteral("Plate solve is for the master")); break;
    case Kind::synced: DisplaySnackBar::show(HomeSyncModel::syncedText()); break;
    case Kind::plateSolveFailed:
        // The solver's own reason is preferred; the general text stands in only when it is empty.
        DisplaySnackBar::show(notice.reason.isEmpty() ? QStringLiteral("Plate solve failed") : notice.reason);
        break;
    case Kind::positionNotReady:
        DisplaySnackBar::show(QStringLiteral("Position not ready yet — wait for coordinates"));
        break;
    }
}

} // namespace

// The listener is tied to this object and calls the static show, so it captures nothing.
PointingMessages::PointingMessages(QObject* parent) : QObject(parent) {
    PointingNotices::listen(this, [](const PointingNotice& notice) { show(notice); });
}

void PointingMessages::show(const PointingNotice& notice) {
    // A notice holds one alternative at a time, so at most one branch runs, and a notice of any
    // other type is passed over silently.
    if (const auto* gotoNotice = std::get_if<GotoNotice>(&notice)) showGoto(*gotoNotice);
    if (const auto* sync = std::get_if<HomeSyncNotice>(&notice)) showHomeSync(*sync);
}
