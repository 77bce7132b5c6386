#include "focus/bahtinov_result.h"

QString bahtinovFocusStateText(BahtinovFocusState state) {
    switch (state) {
    case BahtinovFocusState::inFocus:
        return QStringLiteral("BahtinovFocusState.inFocus");
    case BahtinovFocusState::near:
        return QStringLiteral("BahtinovFocusState.near");
    case BahtinovFocusState::far:
        return QStringLiteral("BahtinovFocusState.far");
    case BahtinovFocusState::unknown:
        break;
    }
    return QStringLiteral("BahtinovFocusState.unknown");
}

BahtinovResult BahtinovResult::failure(QString message, QString source) {
    return BahtinovResult(BahtinovFocusState::unknown, 0, 0, QPointF(0, 0), std::move(source), std::move(message), {},
                          std::nullopt);
}
