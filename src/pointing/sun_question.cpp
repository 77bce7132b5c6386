/*
 * Builds the Sun warning as a destructive request with cancel as its default, so going ahead takes
 * a deliberate choice.
 */
#include "pointing/sun_question.h"

ConfirmRequest sunGotoQuestion() {
    ConfirmRequest request;
    request.title = QStringLiteral("Solar filter");
    request.text = QStringLiteral("Point the telescope at the Sun? Only with a solar filter fitted.");
    request.confirmLabel = QStringLiteral("Point at the Sun");
    request.destructive = true;
    request.cancelIsDefault = true;
    return request;
}
