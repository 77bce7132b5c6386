// One application window, driven by an acceptance test over its standard input and output (see
// window_protocol.h), so that two windows, each with its own preferences, account and telescope
// connection, can share one simulated telescope: the application keeps one of each per process.
//
//   korvo_window_driver --account-url <url> [simulator options for the site]
//
// It prints "ready" once the window is up, then answers one line per command: the WindowUser
// actions by name ("click", "waitText", ...), "grab <name> <file>" and "picture <file>" (PNG
// files), and "quit".
#include "acceptance_steps.h"
#include "simulator_options.h"
#include "window_protocol.h"
#include "window_robot.h"

#include "main/app_main.h"
#include "main/theme.h"
#include "platform/assets.h"
#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

QString takeOption(QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) return {};
    const QString value = arguments[at + 1];
    arguments.remove(at, 2);
    return value;
}

void reply(const QStringList& fields) {
    const QByteArray out = window_protocol::line(QStringList{QLatin1String(window_protocol::kReplyMarker)} + fields);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

// One command on the window; the reply's fields.
QStringList run(WindowRobot& user, const QStringList& command, bool& quit) {
    const QString verb = command.value(0);
    const auto arg = [&](int i) { return command.value(i); };
    const auto number = [&](int i) { return command.value(i).toInt(); };
    const auto answer = [](bool done) { return QStringList{done ? QStringLiteral("ok") : QStringLiteral("fail")}; };
    if (verb == QLatin1String("quit")) {
        quit = true;
        return answer(true);
    }
    if (verb == QLatin1String("shown")) return {QStringLiteral("ok"), user.shown(arg(1)) ? QStringLiteral("1") : QString()};
    if (verb == QLatin1String("waitShown")) return answer(user.waitShown(arg(1), number(2)));
    if (verb == QLatin1String("waitGone")) return answer(user.waitGone(arg(1), number(2)));
    if (verb == QLatin1String("click")) return answer(user.click(arg(1), number(2)));
    if (verb == QLatin1String("clickAt")) return answer(user.clickAt(arg(1), QPoint(number(2), number(3)), number(4)));
    if (verb == QLatin1String("clickText")) return answer(user.clickText(arg(1), number(2)));
    if (verb == QLatin1String("clickRowReading")) return answer(user.clickRowReading(arg(1), arg(2), number(3)));
    if (verb == QLatin1String("type")) return answer(user.type(arg(1), arg(2), number(3)));
    if (verb == QLatin1String("replaceText")) return answer(user.replaceText(arg(1), arg(2), number(3)));
    if (verb == QLatin1String("key")) return answer(user.key(arg(1), Qt::Key(number(2)), number(3)));
    if (verb == QLatin1String("wheel")) return answer(user.wheel(arg(1), number(2), number(3)));
    if (verb == QLatin1String("text")) return {QStringLiteral("ok"), user.text(arg(1))};
    if (verb == QLatin1String("textsIn")) return QStringList{QStringLiteral("ok")} + user.textsIn(arg(1));
    if (verb == QLatin1String("drawnTextsIn")) return QStringList{QStringLiteral("ok")} + user.drawnTextsIn(arg(1));
    if (verb == QLatin1String("waitText")) return answer(user.waitText(arg(1), arg(2), number(3)));
    if (verb == QLatin1String("waitTextInside")) return answer(user.waitTextInside(arg(1), arg(2), number(3)));
    if (verb == QLatin1String("grab")) return answer(user.grab(arg(1)).save(arg(2), "PNG"));
    if (verb == QLatin1String("picture")) return answer(user.savePicture(arg(1)));
    return {QStringLiteral("fail"), QStringLiteral("unknown command ") + verb};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AssetReader::registerBuiltIn();
    // Anything that still reaches a per-user folder lands in a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);

    QStringList arguments = application.arguments();
    const QString accountUrl = takeOption(arguments, QStringLiteral("--account-url"));
    QString error;
    const std::optional<SimulatorOptions> options = SimulatorOptions::parse(arguments, &error);
    if (accountUrl.isEmpty() || !options) {
        std::fprintf(stderr, "usage: korvo_window_driver --account-url <url> [simulator options] %s\n", qPrintable(error));
        return 2;
    }
    TemporaryPreferences preferences;
    TemporarySecureStore secrets;
    acceptance_steps::prepareWindowPreferences(preferences.store(), accountUrl, *options);

    // The application's own log goes to standard error, which the test prints when a step fails.
    QObject::connect(&debugMessages(), &ChangeNotifier::changed, &application, [] {
        const DebugMessageList& lines = debugMessages().value();
        if (lines && !lines->isEmpty()) std::fprintf(stderr, "log: %s\n", qPrintable(lines->last()));
    });
    applyKorvoTheme(application);
    QWidget window;
    window.resize(1280, 720);
    startKorvoApp(&window);
    window.show();
    // On the system clock: waiting is letting events run.
    WindowRobot user(&window, [](const std::function<bool()>& condition, int timeoutMs) {
        return testing_support::waitUntil(condition, timeoutMs);
    });

    // The commands come on standard input, one a line; a command's waits run the event loop, so
    // the next line is read once it has its answer.
    QByteArray pending;
    bool busy = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(chunk, qsizetype(got));
        if (busy) return;
        busy = true;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            bool quit = false;
            reply(run(user, window_protocol::fields(line), quit));
            if (quit) {
                QApplication::quit();
                break;
            }
        }
        busy = false;
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
