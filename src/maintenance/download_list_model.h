#pragma once

#include "device/imager_type.h"
#include "maintenance/maintenance_notices.h"
#include "maintenance/maintenance_services.h"
#include "platform/change_notifier.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class VantrelState;

enum class ImagerRoute { dslr, ccd, none };

// The download panel without its window: the captures on the telescope's computer, gathered into
// its photo folder and listed over SSH per user and per active imager, and their deletion.
class DownloadListModel : public ChangeNotifier {
    Q_OBJECT
public:
    explicit DownloadListModel(MaintenanceServices services, QObject* parent = nullptr);
    ~DownloadListModel() override;

    void open();
    // Stops following the device and the connection; restarts DSLR live view when a listing
    // flushed it.
    void close();

    bool connected() const { return _connected; }
    const QString& serverName() const { return _serverName; }
    const QString& host() const { return _host; }
    bool sshReady() const { return _sshReady; }
    const QList<FileInfo>& files() const { return _files; }
    bool loading() const { return _loading; }
    // The telescope's file list was read (the last listing did not fail).
    bool listRead() const { return _listRead; }
    bool refreshing() const { return _refreshing; }
    bool initialLoadStarted() const { return _initialLoadStarted; }
    bool resumeLiveView() const { return _resumeLiveView; }
    bool canRefresh() const { return _sshReady && !_loading && !_refreshing; }
    bool canDelete() const { return _sshReady && !_files.isEmpty(); }
    bool canDownload() const { return canDelete() && !_loading; }
    bool isGuest() const;

    QCoro::Task<> refreshFileList();
    QCoro::Task<> deleteAllFiles();
    // Packs the listed files into one archive on the device and copies it to localPath; the
    // device's copy of the archive is removed afterwards.
    QCoro::Task<> downloadAllFiles(QString localPath);
    // A file name for the archive, such as "korvo_photos_20261216_2130.tar".
    static QString suggestedArchiveName(const QDateTime& localTime);

    // The signed-in user's own files begin with this and "_".
    static QString ownFilePrefix(const QString& username);
    bool seesEveryPhoto() const;
    ImagerRoute activeImagerRoute() const;
    static ImagerRoute imagerRouteFor(ImagerType activeType, bool hasDslr, bool ccdInitialized);
    static bool matchesImagerRoute(ImagerRoute route, const QString& name);
    // Every listed name as one single-quoted shell word, joined by blanks.
    QString photoSelection() const;

private:
    void updateFromVantrelState();
    void loadFilesIfReady();
    QCoro::Task<> autoConnectSSH();
    void setFiles(QList<FileInfo> files);
    // The checks before the listed files are deleted or downloaded; false after saying why not.
    bool readyForListedFiles(MaintenanceOperation operation);

    MaintenanceServices _services;
    bool _shown = false;
    QPointer<VantrelState> _state;
    QMetaObject::Connection _stateConnection;
    QMetaObject::Connection _sshConnection;

    bool _connected = false;
    QString _serverName;
    QString _host;
    bool _sshReady = false;
    // The device link as last seen, for the SSH link to follow it back.
    bool _linkSeenUp = false;
    QList<FileInfo> _files;
    bool _loading = false;
    bool _listRead = false;
    bool _refreshing = false;
    bool _initialLoadStarted = false;
    bool _resumeLiveView = false;
    std::optional<bool> _lastConnected;
    std::optional<QString> _lastServerName;
    std::optional<QString> _lastHost;
};
