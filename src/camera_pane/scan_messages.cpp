/*
 * Puts the scan model's notices into words; only the start hint uses the panel's own line, which
 * is withdrawn on closing.
 */
#include "camera_pane/scan_messages.h"

ScanMessages::ScanMessages(ScanModel& model, QObject* parent) : QObject(parent) {
    connect(&model, &ScanModel::noticeRaised, this, &ScanMessages::show);
    connect(&model, &ScanModel::closed, this, [this] { _hint.withdraw(); });
}

void ScanMessages::show(const ScanNotice& notice) {
    using Kind = ScanNotice::Kind;
    switch (notice.kind) {
    case Kind::startHint:
        // With a target the hint names it and points to Center; without one it explains Scan and
        // Sync.
        if (notice.target)
            _hint.show(QStringLiteral("Press Center to plate-solve onto ") + *notice.target, ScanModel::kStartHintMs);
        else
            _hint.show(QStringLiteral("Press Scan to solve, then Sync to apply"), ScanModel::kStartHintMs);
        break;
    // These answers to a button press bypass the hint line, so closing the panel does not withdraw
    // them.
    case Kind::centerRunning: DisplaySnackBar::show(QStringLiteral("Center already running")); break;
    case Kind::centerNeedsTarget: DisplaySnackBar::show(QStringLiteral("Scan: GoTo a target first, then Center")); break;
    }
}
