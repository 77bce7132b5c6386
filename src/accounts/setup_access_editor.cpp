/*
 * Holds the edited mode, master and seats beside the setup they came from, so edits leave that
 * setup unchanged. The constructor brings the stored values into the editor's range.
 */
#include "accounts/setup_access_editor.h"

#include <QtMath>

#include <algorithm>

// master is declared before _setup and so is copied before the setup is moved from; swapping the
// declarations would copy an emptied text.
SetupAccessEditor::SetupAccessEditor(OnlineSetup setup) : master(setup.master), _setup(std::move(setup)) {
    if (_setup.isPrivate()) _mode = QStringLiteral("private");
    else _mode = _setup.accessMode.isEmpty() ? QStringLiteral("public") : _setup.accessMode;
    _seats = std::clamp(_setup.maxViewers, 0, kMaxSeats);
}

void SetupAccessEditor::setMode(const QString& mode) {
    if (mode == QLatin1String("public") || mode == QLatin1String("private")) _mode = mode;
}

QString SetupAccessEditor::helpLine() const {
    return isPrivate() ? QStringLiteral("Leave master empty for buyer auto-claim; set a username when known")
                       : QStringLiteral("Anyone — current behaviour, lend allowed");
}

// Rounds before clamping: 7.5 gives 8, 16.4 gives 16 and -3 gives 0.
void SetupAccessEditor::setSeats(double value) { _seats = std::clamp(int(qRound(value)), 0, kMaxSeats); }

QString SetupAccessEditor::seatsLine() const {
    return _seats == 0 ? QStringLiteral("Viewer seats: 0 (master only)") : QStringLiteral("Viewer seats: %1").arg(_seats);
}
