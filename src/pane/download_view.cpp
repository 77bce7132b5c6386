/*
 * Shows the download panel and the power panel. DownloadView draws the state of DownloadListModel:
 * its buttons call the model, whose changed signal runs rebuild(). PowerView keeps a state of its
 * own, a pending action and a running flag, and calls rebuild() itself after changing either. Both
 * queue the opening of their model for the next turn of the event loop and close it in the
 * destructor. Both have a coroutine that can outlive its view, so each checks a QPointer after its
 * wait before it touches a member.
 */
#include "pane/download_view.h"

#include "platform/async.h"
#include "platform/file_utils.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Units step by 1024: 1023 reads "1023 B", 1536 gives 1536 / 1024 = "1.5 KB", and megabytes start
// at 1048576. There is no larger unit, so 2 GiB reads "2048.0 MB".
QString downloadSizeText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

const char kDownloadButtonStyle[] =
    "QPushButton { color: white; background: #2a2a33; border: 1px solid #555; border-radius: 8px; padding: 6px 10px; }"
    "QPushButton:disabled { color: #777; border-color: #333; }"
    "QPushButton:focus { border: 1px solid #ffd54a; }";

} // namespace

DownloadView::DownloadView(MaintenanceServices services, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<DownloadListModel>(std::move(services))), _status(new QLabel(this)),
      _list(new QListWidget(this)), _empty(new QLabel(this)),
      _refresh(new QPushButton(QStringLiteral("Refresh"), this)),
      _delete(new QPushButton(QStringLiteral("Delete All Files"), this)),
      _download(new QPushButton(QStringLiteral("Download All"), this)) {
    setObjectName(QStringLiteral("DownloadView"));
    // Without this attribute a QWidget subclass doesn't paint the background from its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DownloadView { background: #141418; } QLabel { color: white; }") +
                  QLatin1String(kDownloadButtonStyle));
    _status->setTextFormat(Qt::RichText);
    _status->setWordWrap(true);
    _list->setStyleSheet(QStringLiteral("QListWidget { background: #1b1b22; color: white; border: none; }"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    _delete->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #ff8a80; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(_status);
    // The list and the empty text share this place: rebuild() shows exactly one of them.
    layout->addWidget(_list, 1);
    layout->addWidget(_empty, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_refresh);
    buttons->addStretch(1);
    buttons->addWidget(_download);
    buttons->addWidget(_delete);
    layout->addLayout(buttons);
    connect(_refresh, &QPushButton::clicked, _model.get(), [this] { _model->refreshFileList(); });
    connect(_delete, &QPushButton::clicked, _model.get(), [this] { _model->deleteAllFiles(); });
    connect(_download, &QPushButton::clicked, this, [this] { chooseArchivePath(); });
    connect(_model.get(), &ChangeNotifier::changed, this, &DownloadView::rebuild);
    rebuild();
    // Opened on the next turn: opening reports on the pane's status line, which rebuilds the pane
    // that is creating this view.
    QMetaObject::invokeMethod(_model.get(), &DownloadListModel::open, Qt::QueuedConnection);
}

DownloadView::~DownloadView() {
    // The body runs before the members are destroyed, so the model is still whole when it is
    // closed.
    _model->close();
}

// Asks where the archive goes, then has the model download into it. The suggestion joins the
// application folder and a name made from the current time. A chooser set through
// setArchivePathChooser() takes the place of the dialog.
QCoro::Task<> DownloadView::chooseArchivePath() {
    QPointer<DownloadView> alive(this);
    QString folder;
    try {
        folder = co_await FileUtils::getAppDirectory();
    } catch (const std::exception&) {
        // The dialog starts in the current folder instead.
    }
    // The view may be deleted while the folder is looked up. The pointer is then null, and reading
    // _chooser or _model would touch freed memory.
    if (!alive) co_return;
    const QString suggested =
        QDir(folder).filePath(DownloadListModel::suggestedArchiveName(QDateTime::currentDateTime()));
    if (_chooser) {
        const QString path = _chooser(suggested);
        if (!path.isEmpty()) co_await _model->downloadAllFiles(path);
        co_return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Download photos"), suggested,
                                   QStringLiteral("Tar archives (*.tar)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The model is also the connection's context, so the captured pointer isn't used once the
    // model is gone. Cancelling the dialog emits no fileSelected, so no download starts.
    connect(dialog, &QFileDialog::fileSelected, _model.get(),
            [model = _model.get()](const QString& path) { model->downloadAllFiles(path); });
    // Returns at once; the coroutine ends here while the dialog stays open and deletes itself on
    // closing.
    dialog->open();
}

void DownloadView::rebuild() {
    const DownloadListModel& m = *_model;
    // The server name and host go into rich text and must be escaped. The arg() call with four
    // arguments fills all places in one pass, so a "%3" inside a server name isn't taken for a
    // place to fill.
    _status->setText(QStringLiteral("<b>%1</b> &nbsp; %2<br>%3 &nbsp; · &nbsp; SSH %4")
                         .arg(m.serverName().toHtmlEscaped(), m.host().toHtmlEscaped(),
                              m.connected() ? QStringLiteral("<span style='color:#4caf50'>Connected</span>")
                                            : QStringLiteral("<span style='color:#f44336'>Disconnected</span>"),
                              m.sshReady() ? QStringLiteral("<span style='color:#2196f3'>Available</span>")
                                           : QStringLiteral("<span style='color:#ff9800'>Not Ready</span>")));
    // The rows are made anew on each model change, so a selection in the list doesn't outlast one.
    _list->clear();
    for (const FileInfo& file : m.files()) {
        // A line break in a name is shown as its symbol, so one name stays one row.
        QString name = file.name;
        name.replace(u'\n', u'\u240A').replace(u'\r', u'\u240D');
        const QString text =
            file.isDirectory ? name + QStringLiteral("/") : name + QStringLiteral("   ") + downloadSizeText(file.size);
        _list->addItem(text);
    }
    QString empty;
    // The order of the tests picks the reason shown. Loading comes first, even over files already
    // listed. For an empty list the absence of photos is stated only after the guest, imager, SSH
    // and read checks have passed; a guest with no imager is told to sign in.
    if (m.loading()) {
        empty = QStringLiteral("⟳ Loading files...");
    } else if (m.files().isEmpty()) {
        const ImagerRoute route = m.activeImagerRoute();
        if (m.isGuest())
            empty = QStringLiteral("Sign in with your account to see your photos.");
        else if (route == ImagerRoute::none)
            empty = QStringLiteral("Connect a CCD or DSLR to download files");
        else if (!m.sshReady())
            empty = QStringLiteral("The file list could not be read: the SSH connection is not ready.");
        else if (!m.listRead())
            empty = QStringLiteral("The file list could not be read.");
        else
            empty =
                (m.seesEveryPhoto() ? QStringLiteral("No ") : QStringLiteral("None of your ")) +
                (route == ImagerRoute::dslr ? QStringLiteral("DSLR RAW files") : QStringLiteral("FITS or SER files")) +
                QStringLiteral(" on the telescope yet.");
    }
    _empty->setText(empty);
    _empty->setVisible(!empty.isEmpty());
    _list->setVisible(empty.isEmpty());
    _refresh->setEnabled(m.canRefresh());
    _delete->setEnabled(m.canDelete());
    _download->setEnabled(m.canDownload());
}

// _services is copied from the argument before _computer takes the argument by move. Members are
// initialised in the order of their declaration, so _services must stay declared ahead of
// _computer.
PowerView::PowerView(MaintenanceServices services, QWidget* parent)
    : QWidget(parent), _services(services), _computer(std::make_unique<ComputerPanelModel>(std::move(services))),
      _first(new QWidget(this)), _confirm(new QWidget(this)),
      _exit(new QPushButton(QStringLiteral("Exit App"), _first)),
      _shutdown(new QPushButton(QStringLiteral("Shutdown SBC"), _first)), _question(new QLabel(_confirm)),
      _yes(new QPushButton(QStringLiteral("Yes"), _confirm)), _no(new QPushButton(QStringLiteral("No"), _confirm)) {
    setObjectName(QStringLiteral("PowerView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PowerView { background: #141418; } QLabel { color: white; font-size: 18px; }") +
                  QLatin1String(kDownloadButtonStyle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_first);
    layout->addWidget(_confirm);
    auto* first = new QHBoxLayout(_first);
    first->addWidget(_exit);
    first->addWidget(_shutdown);
    auto* confirm = new QVBoxLayout(_confirm);
    _question->setAlignment(Qt::AlignCenter);
    confirm->addWidget(_question);
    auto* answers = new QHBoxLayout;
    answers->addWidget(_no);
    answers->addWidget(_yes);
    confirm->addLayout(answers);
    // The first press only records what is wanted and brings up the question; nothing is carried
    // out before Yes.
    connect(_exit, &QPushButton::clicked, this, [this] {
        _pending = PendingAction::exitApp;
        rebuild();
    });
    connect(_shutdown, &QPushButton::clicked, this, [this] {
        _pending = PendingAction::shutdown;
        rebuild();
    });
    connect(_no, &QPushButton::clicked, this, [this] {
        // Clearing _pending during a shutdown would bring the first page back while the work still
        // runs.
        if (_running) return;
        _pending = PendingAction::none;
        rebuild();
    });
    connect(_yes, &QPushButton::clicked, this, [this] { runPending(); });
    rebuild();
    QMetaObject::invokeMethod(_computer.get(), &ComputerPanelModel::open, Qt::QueuedConnection);
}

PowerView::~PowerView() {
    _computer->close();
}

// Derives both pages from _pending, so one of them is shown at a time. With nothing pending the
// question reads "Confirm Shutdown", but its page is hidden then.
void PowerView::rebuild() {
    _first->setVisible(_pending == PendingAction::none);
    _confirm->setVisible(_pending != PendingAction::none);
    _question->setText(_pending == PendingAction::exitApp ? QStringLiteral("Confirm Exit")
                                                          : QStringLiteral("Confirm Shutdown"));
    _yes->setEnabled(!_running);
    _no->setEnabled(!_running);
}

// Carries out the confirmed action. _running turns away a second Yes until the shutdown call ends.
// Exiting sets no flag and leaves the question up, also when no exit function was given.
QCoro::Task<> PowerView::runPending() {
    if (_running || _pending == PendingAction::none) co_return;
    if (_pending == PendingAction::exitApp) {
        if (_services.exitApplication) _services.exitApplication();
        co_return;
    }
    _running = true;
    rebuild();
    QPointer<PowerView> self(this);
    co_await _computer->shutdownConfirmed();
    // The view may be gone after the wait; the state is reset, and the first page brought back,
    // only if it still exists.
    if (!self) co_return;
    _running = false;
    _pending = PendingAction::none;
    rebuild();
}
