/*
 * Routes status texts to one of two bound handler slots, the first one winning while its owner
 * lives. The text shown last is remembered apart from the handlers, which lets an update or a
 * withdrawal tell whether its message is still the newest. A panel's own object remembers its last
 * text and takes it down through the same router.
 */
#include "platform/display_snack_bar.h"

#include <QDebug>

namespace {
struct Binding {
    QPointer<QObject> owner;
    DisplaySnackBar::Handler handler;
    DisplaySnackBar::Withdraw withdraw;
};

Binding& binding() {
    static Binding bound;
    return bound;
}

Binding& fallback() {
    static Binding bound;
    return bound;
}

// The text shown last through the router, none once withdrawn.
std::optional<QString>& lastShown() {
    static std::optional<QString> text;
    return text;
}

// The pane's line while it is bound, else the window's.
const Binding* current() {
    // The QPointer turns null when the owner is destroyed, so a dead owner's handler is passed
    // over without an unbind.
    for (const Binding* bound : {&binding(), &fallback()})
        if (bound->owner && bound->handler) return bound;
    return nullptr;
}
} // namespace

void DisplaySnackBar::show(const QString& text, int durationMs, std::optional<int> countdownSeconds) {
    // Recorded even when no handler is bound, so a later update still recognises its message.
    lastShown() = text;
    if (const Binding* bound = current()) {
        // A copy: the handler may bind another one while it runs.
        const Handler handler = bound->handler;
        handler(text, durationMs, countdownSeconds);
        return;
    }
    qInfo().noquote() << QStringLiteral("DisplaySnackBar: no handler bound (") + text + QLatin1Char(')');
}

void DisplaySnackBar::update(const QString& previous, const QString& text, int durationMs) {
    // An empty slot equals no text, so a withdrawn message is not brought back.
    if (lastShown() == previous) show(text, durationMs);
}

void DisplaySnackBar::withdraw(const QString& text) {
    if (lastShown() == text) lastShown().reset();
    // Asked even when another text was shown since; the handler itself compares the text.
    const Binding* bound = current();
    if (!bound || !bound->withdraw) return;
    const Withdraw withdraw = bound->withdraw;
    withdraw(text);
}

void DisplaySnackBar::bind(QObject* owner, Handler handler, Withdraw withdraw) {
    binding() = Binding{owner, std::move(handler), std::move(withdraw)};
}

void DisplaySnackBar::bindFallback(QObject* owner, Handler handler, Withdraw withdraw) {
    fallback() = Binding{owner, std::move(handler), std::move(withdraw)};
}

void DisplaySnackBar::unbind(QObject* owner) {
    for (Binding* bound : {&binding(), &fallback()})
        if (bound->owner == owner) *bound = Binding{};
}

void PanelStatusLine::show(const QString& text, int durationMs) {
    _last = text;
    DisplaySnackBar::show(text, durationMs);
}

void PanelStatusLine::withdraw() {
    if (!_last) return;
    const QString text = *_last;
    // Cleared first, so a second withdraw does nothing.
    _last.reset();
    DisplaySnackBar::withdraw(text);
}
