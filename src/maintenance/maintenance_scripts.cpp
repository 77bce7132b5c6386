/*
 * Sends maintenance scripts to the device through the shell and runs them there. upload() reads a
 * script's text and transfers it; run() builds the command, waits for a limited time and returns
 * the parsed result. Both turn a missing answer into a MaintenanceException, and the two install
 * methods are fixed sequences built on them.
 */
#include "maintenance/maintenance_scripts.h"

#include "maintenance/task_within.h"

MaintenanceScripts::MaintenanceScripts(std::shared_ptr<MaintenanceShell> shell, DeviceCommands commands,
                                       std::function<std::optional<QString>(const QString&)> readAsset)
    : _shell(std::move(shell)), _commands(std::move(commands)), _readAsset(std::move(readAsset)) {}

QCoro::Task<> MaintenanceScripts::upload(MaintenanceScript script) {
    // An empty _readAsset and an asset that cannot be read end the same way, as a missing script,
    // before anything is sent.
    const std::optional<QString> text = _readAsset ? _readAsset(DeviceCommands::scriptAsset(script)) : std::nullopt;
    if (!text) throw MaintenanceException(DeviceCommands::scriptFileName(script) + QStringLiteral(" is missing"));
    const QString command = _commands.uploadCommand(script, *text);
    CommandDisplay display = CommandDisplay::as(_commands.uploadDisplay(script));
    QCoro::Task<QString> uploading = _shell->executeCommand(command, std::move(display), false);
    // An empty result means the time ran out, not that the output was empty.
    const std::optional<QString> done = co_await maintenance_wait::within(std::move(uploading), kUploadTimeoutMs);
    if (!done)
        throw MaintenanceException(QStringLiteral("upload of ") + DeviceCommands::scriptFileName(script) +
                                   QStringLiteral(" did not answer"));
}

QCoro::Task<ScriptRunResult> MaintenanceScripts::run(MaintenanceScript script, QString verb, QStringList arguments,
                                                     QString prefix, bool showOutput, int timeoutMs) {
    // One mark serves the command, the hidden status and the parser, so it has to be made before
    // all three.
    const RunStatusMark mark = RunStatusMark::fresh();
    const QString scriptCommand = _commands.scriptCommand(script, verb, arguments, mark);
    // The terminal and the log see the script command only, never the prefix with its secret.
    CommandDisplay display = CommandDisplay::as(scriptCommand).hidingStatus(mark.key());
    QCoro::Task<QString> running = _shell->executeCommand(prefix + scriptCommand, std::move(display), showOutput);
    const std::optional<QString> output = co_await maintenance_wait::within(std::move(running), timeoutMs);
    if (!output) throw MaintenanceException(ScriptResults::timeoutMessage(script, verb));
    const ScriptRunResult result = ScriptResults::parse(*output, mark);
    // Callers get a result only from a successful run; a failed status leaves as an exception with
    // its message.
    if (!result.succeeded()) throw MaintenanceException(ScriptResults::failureMessage(result, script, verb));
    co_return result;
}

QCoro::Task<> MaintenanceScripts::installNetwork() {
    // The script has to be in place before it is run; if the upload throws, the install is not
    // attempted.
    co_await upload(MaintenanceScript::network);
    const QStringList noArguments;
    const QString noPrefix;
    const QString install = QStringLiteral("install");
    co_await run(MaintenanceScript::network, install, noArguments, noPrefix, true, kInstallTimeoutMs);
}

QCoro::Task<ScriptRunResult> MaintenanceScripts::installLink(SetupLink link, QString serverUrl) {
    // Checked before the URL goes into the link configuration or the arguments, so a bad one
    // reaches no command.
    if (const std::optional<QString> error = DeviceValues::serverUrlError(serverUrl))
        throw MaintenanceException(*error);
    const QString prefix = _commands.linkPrefix(link.config(serverUrl));
    const QStringList arguments{serverUrl};
    const QString install = QStringLiteral("install");
    co_return co_await run(MaintenanceScript::link, install, arguments, prefix, true, kLinkInstallTimeoutMs);
}
