/*
 * Fills a failed analysis with neutral values, so hasOverlay() is false for it.
 */
#include "focus/bahtinov_result.h"

BahtinovResult BahtinovResult::failure(QString message, QString source) {
    return BahtinovResult(BahtinovFocusState::unknown, 0, 0, QPointF(0, 0), std::move(source), std::move(message), {},
                          std::nullopt);
}
