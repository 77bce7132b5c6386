#include "platform/display_snack_bar.h"

#include <QDebug>

namespace {
struct Binding {
    QPointer<QObject> owner;
    DisplaySnackBar::Handler handler;
};

Binding& binding() {
    static Binding bound;
    return bound;
}
} // namespace

void DisplaySnackBar::show(const QString& text, int durationMs, std::optional<int> countdownSeconds) {
    const Binding& bound = binding();
    if (bound.owner && bound.handler) {
        // A copy: the handler may bind another one while it runs.
        const Handler handler = bound.handler;
        handler(text, durationMs, countdownSeconds);
        return;
    }
    qInfo().noquote() << QStringLiteral("DisplaySnackBar: no handler bound (") + text + QLatin1Char(')');
}

void DisplaySnackBar::bind(QObject* owner, Handler handler) { binding() = Binding{owner, std::move(handler)}; }

void DisplaySnackBar::unbind(QObject* owner) {
    if (binding().owner == owner) binding() = Binding{};
}
