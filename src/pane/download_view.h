#pragma once

#include "maintenance/computer_panel_model.h"
#include "maintenance/download_list_model.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

// The download panel over DownloadListModel: the device and SSH state, the photo list and its
// refresh and delete buttons.
class DownloadView : public QWidget {
    Q_OBJECT
public:
    explicit DownloadView(MaintenanceServices services, QWidget* parent = nullptr);
    ~DownloadView() override;

    DownloadListModel& model() const { return *_model; }
    QListWidget* list() const { return _list; }
    QPushButton* refreshButton() const { return _refresh; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* downloadButton() const { return _download; }
    // Where the archive goes: given a suggested path, answers the chosen one (empty: cancelled).
    // Without one, a save dialog opens.
    using ArchivePathChooser = std::function<QString(const QString& suggestedPath)>;
    void setArchivePathChooser(ArchivePathChooser chooser) { _chooser = std::move(chooser); }
    QLabel* emptyText() const { return _empty; }

private:
    void rebuild();
    QCoro::Task<> chooseArchivePath();

    std::unique_ptr<DownloadListModel> _model;
    ArchivePathChooser _chooser;
    QLabel* _status;
    QListWidget* _list;
    QLabel* _empty;
    QPushButton* _refresh;
    QPushButton* _delete;
    QPushButton* _download;
};

// The power panel: exit the application or shut the telescope's computer down, each after a
// confirmation layout of its own.
class PowerView : public QWidget {
    Q_OBJECT
public:
    enum class PendingAction { none, exitApp, shutdown };

    explicit PowerView(MaintenanceServices services, QWidget* parent = nullptr);
    ~PowerView() override;

    PendingAction pending() const { return _pending; }
    bool running() const { return _running; }
    QPushButton* exitButton() const { return _exit; }
    QPushButton* shutdownButton() const { return _shutdown; }
    QPushButton* yesButton() const { return _yes; }
    QPushButton* noButton() const { return _no; }
    QLabel* question() const { return _question; }

private:
    void rebuild();
    QCoro::Task<> runPending();

    MaintenanceServices _services;
    std::unique_ptr<ComputerPanelModel> _computer;
    PendingAction _pending = PendingAction::none;
    bool _running = false;
    QWidget* _first;
    QWidget* _confirm;
    QPushButton* _exit;
    QPushButton* _shutdown;
    QLabel* _question;
    QPushButton* _yes;
    QPushButton* _no;
};
