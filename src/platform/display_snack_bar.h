#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// The status line of the camera pane, as the services reach it. This is the router only: the pane
// binds a handler that shows, times and counts down the message. Before the pane exists (the
// connection screen, the calendar) the window's own message bar shows it, bound as the fallback;
// with neither the text goes to the console.
class DisplaySnackBar {
public:
    DisplaySnackBar() = delete;

    static constexpr int kDefaultDurationMs = 5000;

    using Handler = std::function<void(const QString& text, int durationMs, std::optional<int> countdownSeconds)>;
    // Takes the message down early when it still shows exactly this text.
    using Withdraw = std::function<void(const QString& text)>;

    static void show(const QString& text, int durationMs = kDefaultDurationMs,
                     std::optional<int> countdownSeconds = std::nullopt);
    static void withdraw(const QString& text);
    // Shows text in place of previous while previous is the last message shown and not withdrawn:
    // a message that changes as it stands (a count) does not take the line back from a newer one.
    static void update(const QString& previous, const QString& text, int durationMs = kDefaultDurationMs);

    // The handlers stay bound while their owner lives; binding again replaces them.
    static void bind(QObject* owner, Handler handler, Withdraw withdraw = {});
    // The handlers used while none are bound as above; the same rules.
    static void bindFallback(QObject* owner, Handler handler, Withdraw withdraw = {});
    static void unbind(QObject* owner);
};

// The status-line messages of one panel: when the panel closes, the one it raised last goes with
// it if it still shows, so a hint about the panel never stands over the next one.
class PanelStatusLine {
public:
    void show(const QString& text, int durationMs = DisplaySnackBar::kDefaultDurationMs);
    void withdraw();

private:
    std::optional<QString> _last;
};
