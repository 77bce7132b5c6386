#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// The status line of the camera pane, as the services reach it. This is the router only: the pane
// binds a handler that shows, times and counts down the message; without one the text goes to
// the console.
class DisplaySnackBar {
public:
    DisplaySnackBar() = delete;

    static constexpr int kDefaultDurationMs = 5000;

    using Handler = std::function<void(const QString& text, int durationMs, std::optional<int> countdownSeconds)>;

    static void show(const QString& text, int durationMs = kDefaultDurationMs,
                     std::optional<int> countdownSeconds = std::nullopt);

    // The handler stays bound while its owner lives; binding again replaces it.
    static void bind(QObject* owner, Handler handler);
    static void unbind(QObject* owner);
};
