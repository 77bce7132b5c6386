#include "telescope_computer.h"

#include "maintenance/device_commands.h"

#include <QDir>
#include <QFileInfo>

TelescopeComputer::TelescopeComputer(const QString& home) {
    if (home.isEmpty()) {
        _ownHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvo-telescope-home-XXXXXX"));
        _home = _ownHome->path();
    } else {
        _home = QDir(home).absolutePath();
    }
    QDir().mkpath(photoFolder());
}

TelescopeComputer::~TelescopeComputer() = default;

QString TelescopeComputer::photoFolder() const {
    return DeviceCommands(_home).photoFolder();
}

QString TelescopeComputer::startSsh() {
    SshdServer::Options options;
    options.homeFolder = _home;
    // The application's commands name the device's own home; nothing is added to this machine.
    options.homeAtDevicePath = true;
    options.mayAddMachineUser = false;
    // A computer given a home of its own keeps its keys beside it: started again on it, it is the
    // same computer, with the same host key and the same key letting the application in.
    if (!_ownHome) options.keyFolder = _home + QStringLiteral("-ssh-keys");
    _sshd = std::make_unique<SshdServer>(options);
    if (QString reason = _sshd->start(); !reason.isEmpty()) {
        _sshd.reset();
        return reason;
    }
    // The listing moves and deletes in these folders as "pi".
    for (QString folder = photoFolder(); folder.startsWith(_home); folder = QFileInfo(folder).path()) {
        _sshd->giveToLoginUser(folder);
        if (folder == _home) break;
    }
    return {};
}
