/*
 * Builds and refreshes a fixed-height script panel with two stacked pages, a job list and a draft
 * editor, under a shared top bar. Clicks lead to calls on the script controller, while change
 * signals from the controller, the filter queue, the account and the device state lead back into
 * rebuild(), which picks the page and copies current state into the widgets. The _shown members
 * remember what was last drawn, so unchanged rows and badges stay in place. Stopping, saving,
 * deleting and picking are coroutines that check through a QPointer, after an await, that the
 * panel still exists.
 */
#include "pane/script_view.h"

#include "accounts/dialog_service.h"
#include "accounts/korvo_account.h"
#include "device/vantrel_state.h"
#include "pane/script_target_picker.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/formats.h"
#include "pointing/filter_sequence_controller.h"
#include "pointing/script_sequence_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor kScriptViewText(0xE0, 0xE0, 0xE0);
// White at alpha 140 of 255, about 55 percent, for the "None" exposure, the position text and the
// arrows between filter badges.
const QColor kScriptViewDim(255, 255, 255, 140);
const QColor kScriptViewAmber(0xFF, 0xC1, 0x07);
constexpr int kScriptViewHeight = 220;
// Fixed so that the values of the four editor rows start at the same x whatever the length of
// their labels.
constexpr int kScriptViewLabelWidth = 52;

QFrame* scriptViewDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.24); background: rgba(255,255,255,0.24);"));
    return line;
}

QLabel* scriptViewText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); background: transparent;"));
    return label;
}

// A label in the narrow column and the value filling the rest.
QWidget* scriptViewFieldRow(const QString& label, QWidget* value, QWidget* parent) {
    // The value may arrive without a parent or with another one; the row takes it over here, so it
    // is destroyed with the row. Its stretch of 1 gives it the width left beside the fixed label
    // column.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* name = scriptViewText(label, row);
    name->setFixedWidth(kScriptViewLabelWidth);
    layout->addWidget(name);
    value->setParent(row);
    layout->addWidget(value, 1);
    row->setMinimumHeight(30);
    return row;
}

// Wraps a body widget in a frameless, transparent, vertically scrolling area. The area takes
// ownership of the body and resizes it to the viewport width, so long content must elide or scroll
// by itself because the horizontal bar is off.
QScrollArea* scriptViewScroll(QWidget* body, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    // setWidget turns the body's background fill on, which would paint the light window colour.
    body->setAutoFillBackground(false);
    return scroll;
}

// Runs a started coroutine to its end without an exception escaping into the event loop.
QCoro::Task<> scriptViewGuarded(QCoro::Task<> task, const char* what) {
    // The task is a by-value parameter, so it lives in this coroutine's frame until it ends, and
    // callers may drop the returned task. The text behind what is kept as a bare pointer across
    // the await, so it must outlive the task, as a string literal does. Exceptions not derived
    // from std::exception are not caught here.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Script: ") + QLatin1String(what) + QStringLiteral(" failed: ") +
                        exceptionText(error));
    }
}

// An absent message and an empty one both show nothing, so callers can pass the controller's
// message on unchecked.
void showScriptViewMessage(const std::optional<QString>& message) {
    if (message && !message->isEmpty()) DisplaySnackBar::show(*message);
}

} // namespace

ScriptView::ScriptView(ScriptSequenceController& controller, FilterSequenceController& filters,
                       VantrelState* deviceState, PaneScriptPanelInputs inputs, QWidget* parent)
    : QWidget(parent), _controller(controller), _filters(filters), _inputs(std::move(inputs)) {
    // Both controllers are held by reference and must outlive the panel. The device state may be
    // null, in which case no device subscription is made.
    setObjectName(QStringLiteral("ScriptView"));
    setFixedHeight(kScriptViewHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 6);
    column->setSpacing(4);

    _bar = new ScriptTopBar(this);
    _add = _bar->addButton(ScriptIcon::plus, QStringLiteral("New script"));
    _save = _bar->addButton(ScriptIcon::save, QStringLiteral("Save the script"));
    _delete = _bar->addButton(ScriptIcon::remove, QStringLiteral("Delete the script"));
    column->addWidget(_bar);
    column->addWidget(scriptViewDivider(this));

    _pages = new QStackedWidget(this);
    column->addWidget(_pages, 1);

    // The list screen.
    auto* listPage = new QWidget(_pages);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    // Created without a parent because scriptViewScroll() hands it to the scroll area, which then
    // owns it.
    _listBody = new QWidget;
    _listColumn = new QVBoxLayout(_listBody);
    _listColumn->setContentsMargins(2, 2, 2, 2);
    _listColumn->setSpacing(4);
    // This stretch stays the last item of the column and pushes the rows to the top. rebuildList()
    // inserts rows in front of it and clears the column only down to one item, so the stretch
    // survives.
    _listColumn->addStretch(1);
    _listScroll = scriptViewScroll(_listBody, listPage);
    listColumn->addWidget(_listScroll, 1);
    _empty = new QWidget(listPage);
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch(1);
    auto* none = scriptViewText(QStringLiteral("No upcoming scripts"), _empty);
    none->setObjectName(QStringLiteral("scriptNoUpcoming"));
    none->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(none);
    // A preview row with no stop callback: its highlight walks by itself, step code 0 is not used
    // for lighting, and its stop button stays hidden.
    _previewRow = new ScriptLiveStepRow(0, true, {}, _empty);
    emptyColumn->addWidget(_previewRow);
    emptyColumn->addStretch(1);
    listColumn->addWidget(_empty, 1);
    _pages->addWidget(listPage);

    // The editor screen.
    auto* editorPage = new QWidget(_pages);
    auto* editorColumn = new QVBoxLayout(editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(4);
    auto* fields = new QWidget;
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(2, 2, 2, 2);
    fieldColumn->setSpacing(3);
    // Parentless until scriptViewFieldRow() puts it into its row.
    _when = new ScriptRoundBox(nullptr);
    _when->setObjectName(QStringLiteral("scriptWhen"));
    fieldColumn->addWidget(scriptViewFieldRow(QStringLiteral("When"), _when, fields));
    auto* targetValue = new QWidget;
    auto* targetRow = new QHBoxLayout(targetValue);
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->setSpacing(8);
    _target = new ScriptRoundBox(targetValue);
    _target->setObjectName(QStringLiteral("scriptTarget"));
    targetRow->addWidget(_target, 1);
    _position = new ScriptLineText(targetValue);
    _position->setColour(kScriptViewDim);
    targetRow->addWidget(_position, 1);
    fieldColumn->addWidget(scriptViewFieldRow(QStringLiteral("Target"), targetValue, fields));
    _filterRow = new QWidget;
    auto* filterHost = new QWidget;
    auto* filterLayout = new QHBoxLayout(filterHost);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    _filtersNone = scriptViewText(QStringLiteral("None"), filterHost);
    _filtersNone->setObjectName(QStringLiteral("scriptFiltersNone"));
    filterLayout->addWidget(_filtersNone);
    // The strip reparents the badge row into its scroll area and watches it for layout requests,
    // so badges added later widen it.
    auto* filterStrip = new ScriptScrollableStrip(_filterRow, filterHost);
    filterLayout->addWidget(filterStrip, 1);
    new QHBoxLayout(_filterRow);
    _filterRow->layout()->setContentsMargins(0, 0, 0, 0);
    _filterRow->layout()->setSpacing(4);
    fieldColumn->addWidget(scriptViewFieldRow(QStringLiteral("Filters"), filterHost, fields));
    auto* exposeValue = new QWidget;
    auto* exposeRow = new QHBoxLayout(exposeValue);
    exposeRow->setContentsMargins(0, 0, 0, 0);
    exposeRow->setSpacing(0);
    // Holds at most one badge, the exposure key, in front of the duration text. rebuildEditor()
    // swaps the badge when the key changes.
    _exposeBadgeHost = new QWidget(exposeValue);
    new QHBoxLayout(_exposeBadgeHost);
    _exposeBadgeHost->layout()->setContentsMargins(0, 0, 0, 0);
    exposeRow->addWidget(_exposeBadgeHost);
    _expose = new ScriptLineText(exposeValue);
    exposeRow->addWidget(_expose, 1);
    fieldColumn->addWidget(scriptViewFieldRow(QStringLiteral("Expose"), exposeValue, fields));
    fieldColumn->addStretch(1);
    editorColumn->addWidget(scriptViewScroll(fields, editorPage), 1);
    _strip = new ScriptStepStrip(editorPage);
    editorColumn->addWidget(_strip);
    _pages->addWidget(editorPage);

    connect(_bar->backButton(), &QAbstractButton::clicked, this, [this] { _controller.showList(); });
    // The key is read from _inputs at the moment of the click, so a new script starts from the
    // latest setInputs() values.
    connect(_add, &QAbstractButton::clicked, this, [this] { _controller.startNew(_inputs.exposureKey); });
    connect(_save, &QAbstractButton::clicked, this, [this] { scriptViewGuarded(save(), "save"); });
    connect(_delete, &QAbstractButton::clicked, this, [this] { scriptViewGuarded(remove(), "delete"); });
    connect(_when, &QAbstractButton::clicked, this, [this] { scriptViewGuarded(pickWhen(), "picking the start"); });
    connect(_target, &QAbstractButton::clicked, this,
            [this] { scriptViewGuarded(pickTarget(), "picking the target"); });

    // These connections use the panel as receiver, so Qt drops them when it is destroyed. One
    // change may cause several rebuilds, which is why the list and badge code compares before it
    // recreates widgets.
    connect(&_controller, &ChangeNotifier::changed, this, &ScriptView::rebuild);
    connect(&_filters, &ChangeNotifier::changed, this, &ScriptView::rebuild);
    connect(&KorvoAccount::instance(), &ChangeNotifier::changed, this, &ScriptView::rebuild);
    // The step, author and target of a running script change without the controller noticing.
    if (deviceState)
        deviceState->onConcerns(VantrelConcerns(VantrelConcern::script) | VantrelConcern::connection |
                                    VantrelConcern::usersAndControl,
                                this, &ScriptView::rebuild);
    // Comes last because rebuild() writes to the bar, both pages and the badge hosts, which must
    // exist by then.
    rebuild();
}

void ScriptView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(QColor(0x14, 0x14, 0x18));
    // The half-pixel inset centres the one-pixel pen on pixel rows; without it the border would be
    // cut at the widget edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Replaces the inputs as a whole and redraws at once. On the editor page this refreshes the total
// duration, the position and the exposure row; the next save() reads the new values too.
void ScriptView::setInputs(PaneScriptPanelInputs inputs) {
    _inputs = std::move(inputs);
    rebuild();
}

QString ScriptView::accountName() const {
    return KorvoAccount::instance().username();
}

// Joins device status and account state into one snapshot, so that the title, the add button, the
// rows and the stop permission of one list pass rest on the same facts.
ScriptStopFacts ScriptView::stopFacts() const {
    const ScriptDeviceStatus status = _controller.deviceStatus();
    ScriptStopFacts facts;
    facts.signedIn = KorvoAccount::instance().isSignedIn();
    facts.running = status.scriptRunning;
    facts.stepCode = int(status.scriptStep);
    facts.author = status.scriptOwner;
    facts.accountName = accountName();
    facts.accountIsAdmin = status.accountIsAdmin;
    facts.deviceGrantedAdmin = status.grantedAdmin;
    return facts;
}

// Picks the screen afresh from the editing flag, the sign-in state and the running flag. It holds
// no history, so it may be called at any time after construction and any number of times.
void ScriptView::rebuild() {
    _screen = scriptPanelScreen(_controller.editing(), KorvoAccount::instance().isSignedIn(),
                                _controller.deviceStatus().scriptRunning);
    if (_screen == ScriptPanelScreen::editor) rebuildEditor();
    else rebuildList();
}

// Works in two stages: it first computes the row contents and the running position, then compares
// them with what was last drawn and recreates widgets only on a difference. Recreating them on
// each notification would lose keyboard focus and scroll position.
void ScriptView::rebuildList() {
    const ScriptStopFacts facts = stopFacts();
    _bar->backButton()->hide();
    _bar->setStatus(facts.signedIn ? _controller.statusLabel() : QStringLiteral("View only"), kScriptViewText);
    // A new script can be started only when signed in and while the device runs none.
    _add->setVisible(facts.signedIn && !facts.running);
    _save->hide();
    _delete->hide();
    _pages->setCurrentIndex(0);

    const QList<ScriptJob> jobs = _controller.upcoming();
    const bool mayStop = scriptMayStop(facts);
    const QString runningTarget = _controller.deviceStatus().scriptTarget;
    QList<ScriptJobRow::Content> rows;
    // Starts at -1 when a script runs and the list is empty, otherwise at -2. The loop may turn -2
    // into a row index; it stays at -2 if no listed target matches the running one.
    int runningRow = facts.running && jobs.isEmpty() ? -1 : -2;
    for (const ScriptJob& job : jobs) {
        ScriptJobRow::Content row;
        row.when = scriptWhenText(job.scheduled);
        row.target = job.targetName;
        // A job without a saved author shows a dash, so the author column is not left blank.
        row.author = job.savedBy.isEmpty() ? QStringLiteral("—") : job.savedBy;
        row.own = job.isOwnedBy(facts.accountName);
        // The running job is recognised by its target name, ignoring case, and only the first
        // match counts. With "m31" running and jobs M42, M31, M31, runningRow becomes 1 and the
        // third job stays an ordinary framed row.
        const bool isRunning =
            facts.running && job.targetName.compare(runningTarget, Qt::CaseInsensitive) == 0 && runningRow == -2;
        if (isRunning) runningRow = int(rows.size());
        // The running row has no outline of its own because the amber box around it supplies one.
        row.framed = !isRunning;
        // A row opens the editor only for the account's own job and only while no script runs.
        row.opens = !isRunning && row.own && !facts.running;
        rows << row;
    }
    // With nothing running the step counts as -1, so a leftover step code in the device status
    // cannot cause a redraw.
    const int step = facts.running ? facts.stepCode : -1;
    // The stop permission is compared as well because the box receives its stop callback at
    // construction and cannot be given one later.
    const bool changed =
        rows != _shownRows || runningRow != _shownRunningRow || step != _shownStep || mayStop != _shownMayStop;
    if (runningRow == -1) {
        // Nothing listed but a script runs: its box alone, under the title's status in amber.
        if (changed) {
            // Takes items from the front until only the trailing stretch is left. Deleting the
            // layout item does not delete its widget, so both are deleted.
            while (_listColumn->count() > 1) {
                QLayoutItem* item = _listColumn->takeAt(0);
                delete item->widget();
                delete item;
            }
            auto* status = new ScriptLineText(nullptr, Qt::AlignCenter);
            status->setColour(kScriptViewAmber);
            status->setBold(true);
            status->setObjectName(QStringLiteral("scriptRunningStatus"));
            // Without permission the box gets an empty function, and its step row then hides the
            // stop button.
            auto* box = new ScriptRunningJobBox(status, facts.stepCode, mayStop ? std::function<void()>([this] {
                scriptViewGuarded(stop(), "stop");
            }) : std::function<void()>(), _listBody);
            _listColumn->insertWidget(0, box);
        }
        // The status text is not part of the comparison above, so it is refreshed on each pass,
        // also when the box itself is kept.
        if (auto* status = _listBody->findChild<ScriptLineText*>(QStringLiteral("scriptRunningStatus")))
            status->setText(_controller.statusLabel());
    } else if (changed) {
        while (_listColumn->count() > 1) {
            QLayoutItem* item = _listColumn->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < rows.size(); ++i) {
            // Has no parent yet: below, it goes either into the running box or straight into the
            // list body.
            auto* row = new ScriptJobRow(rows[i], nullptr);
            if (rows[i].opens) {
                // Copied into the click handler, since the local job list is gone by the time of a
                // click. Rows and jobs were filled in the same order, so index i fits both.
                const ScriptJob job = jobs[i];
                connect(row, &QAbstractButton::clicked, this, [this, job] { _controller.openJob(job, accountName()); });
            }
            QWidget* item = row;
            if (i == runningRow) {
                item = new ScriptRunningJobBox(row, facts.stepCode, mayStop ? std::function<void()>([this] {
                    scriptViewGuarded(stop(), "stop");
                }) : std::function<void()>(), _listBody);
            } else {
                row->setParent(_listBody);
            }
            // Inserting at i keeps the job order and leaves the stretch behind the last row.
            _listColumn->insertWidget(i, item);
        }
    }
    _shownRows = rows;
    _shownRunningRow = runningRow;
    _shownStep = step;
    _shownMayStop = mayStop;
    // The empty page needs both no rows and no running box. A running script with an empty list
    // gives -1 and so keeps the list visible.
    const bool empty = rows.isEmpty() && runningRow == -2;
    _listScroll->setVisible(!empty);
    _empty->setVisible(empty);
}

// Copies the draft, the inputs and the filter queue into the editor page. Text and enabled states
// are set again on each pass; only the badges are kept when unchanged.
void ScriptView::rebuildEditor() {
    // Forgets the drawn list, so returning to a list with jobs or a lone running box counts as a
    // change and draws it anew.
    _shownRows.clear();
    _shownRunningRow = -2;
    _bar->backButton()->show();
    const qsizetype queuedSlots = _filters.queue().size();
    _bar->setStatus(scriptTotalDurationLabel(_inputs.exposureKey, _inputs.durationSeconds, int(queuedSlots)), kScriptViewText);
    _add->hide();
    _save->show();
    _delete->show();
    _pages->setCurrentIndex(1);

    // While a script runs locally the start and target boxes are disabled; pickWhen() and
    // pickTarget() test the same flag before opening a dialog.
    const bool free = !_controller.localRunning();
    _when->setContent(scriptWhenText(_controller.draftScheduled()), false, free);
    const std::optional<QString> target = _controller.draftTargetName();
    _target->setContent(target.value_or(QStringLiteral("None")), !target, free);
    const std::optional<QString> position =
        scriptPositionLabel(_controller.draftScheduled(), target, _controller.draftRa(), _controller.draftDec(),
                            _inputs.latitude, _inputs.longitude);
    _position->setText(position.value_or(QString()));
    _position->setVisible(bool(position));
    rebuildFilters();

    QLayout* badgeLayout = _exposeBadgeHost->layout();
    const auto* shownKey = _exposeBadgeHost->findChild<ScriptFilterBadge*>();
    // The badge is kept only if its label equals the current key. Going from key L to key R
    // removes the old badge and adds one; another pass with R leaves it alone.
    if (!_inputs.exposureKey || !shownKey || shownKey->label() != *_inputs.exposureKey) {
        while (QLayoutItem* item = badgeLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (_inputs.exposureKey) badgeLayout->addWidget(new ScriptFilterBadge(*_inputs.exposureKey, _exposeBadgeHost));
    }
    if (_inputs.exposureKey) {
        _exposeBadgeHost->show();
        _expose->setText(QStringLiteral(" : ") + _inputs.durationText);
        _expose->setColour(kScriptViewText);
    } else {
        _exposeBadgeHost->hide();
        _expose->setText(QStringLiteral("None"));
        _expose->setColour(kScriptViewDim);
    }
}

void ScriptView::rebuildFilters() {
    QStringList labels;
    for (FilterSlot slot : _filters.queue()) labels << filterSlotLabel(slot);
    // Set before the early return: on the first pass an empty queue equals the initially empty
    // _shownFilters, and the "None" text must still appear.
    _filtersNone->setVisible(labels.isEmpty());
    _filterRow->parentWidget()->setVisible(!labels.isEmpty());
    if (labels == _shownFilters) return;
    _shownFilters = labels;
    QLayout* layout = _filterRow->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // An arrow goes before each badge but the first, so three filters give five widgets: badge,
    // arrow, badge, arrow, badge.
    for (int i = 0; i < labels.size(); ++i) {
        if (i > 0) {
            auto* arrow = new ScriptLineText(_filterRow, Qt::AlignCenter);
            arrow->setText(QStringLiteral("→"));
            arrow->setColour(kScriptViewDim);
            layout->addWidget(arrow);
        }
        auto* badge = new ScriptFilterBadge(labels[i], _filterRow);
        badge->setObjectName(QStringLiteral("scriptFilterBadge"));
        layout->addWidget(badge);
    }
}

QString ScriptView::titleText() const {
    return _bar->titleText();
}

ScriptBarButton* ScriptView::backButton() const {
    return _bar->backButton();
}

QList<ScriptJobRow*> ScriptView::jobRows() const {
    if (_screen != ScriptPanelScreen::list) return {};
    // The search is recursive, so it also finds the row inside the running box.
    return _listBody->findChildren<ScriptJobRow*>();
}

ScriptRunningJobBox* ScriptView::runningBox() const {
    if (_screen != ScriptPanelScreen::list) return nullptr;
    return _listBody->findChild<ScriptRunningJobBox*>();
}

ScriptBarButton* ScriptView::stopButton() const {
    ScriptRunningJobBox* box = runningBox();
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false while
    // the panel as a whole is not shown yet.
    if (!box || box->stepRow()->stopButton()->isHidden()) return nullptr;
    return box->stepRow()->stopButton();
}

bool ScriptView::showsNoUpcoming() const {
    return _screen == ScriptPanelScreen::list && !_empty->isHidden();
}

QString ScriptView::positionText() const {
    return _position->isHidden() ? QString() : _position->text();
}

QStringList ScriptView::filterBadgeLabels() const {
    return _shownFilters;
}

QString ScriptView::exposeText() const {
    // With a key the text is put together from badge and duration: badge L and text " : 30 s" give
    // "L : 30 s". Without one the line text alone is "None".
    if (_exposeBadgeHost->isHidden()) return _expose->text();
    const auto badges = _exposeBadgeHost->findChildren<ScriptFilterBadge*>();
    return (badges.isEmpty() ? QString() : badges.first()->label()) + _expose->text();
}

QCoro::Task<> ScriptView::stop() {
    // The panel may be deleted while the controller waits for the device. The pointer then turns
    // null, and the coroutine ends without touching a member.
    QPointer<ScriptView> alive(this);
    const QString account = accountName();
    const bool stopped = co_await _controller.cancelRunning(account);
    if (!alive) co_return;
    if (!stopped) showScriptViewMessage(_controller.message());
}

// Signs in first if needed, then gathers the request and hands it to the controller. A message
// appears only on failure.
QCoro::Task<> ScriptView::save() {
    QPointer<ScriptView> alive(this);
    if (!KorvoAccount::instance().isSignedIn()) {
        const bool signedIn = co_await showAccountDialog();
        // Three things are tested after the dialog: the panel still exists, the dialog reported
        // success and the account is really signed in. The order matters, as the first guards the
        // rest of the coroutine.
        if (!alive || !signedIn || !KorvoAccount::instance().isSignedIn()) co_return;
    }
    // Filled after the sign-in, so it carries the new account name and any inputs or filters that
    // changed while the dialog was open.
    ScriptSaveRequest request;
    for (int value : _inputs.astroValues) request.astro << value;
    request.exposeSeconds = _inputs.durationSeconds;
    request.exposureKey = _inputs.exposureKey;
    request.filters = _filters.queue();
    request.frameCount = _inputs.frameCount;
    request.intervalSeconds = _inputs.intervalSeconds;
    request.savedBy = accountName();
    request.shutterSeconds = _inputs.shutterSeconds;
    request.latitude = _inputs.latitude;
    request.longitude = _inputs.longitude;
    const bool saved = co_await _controller.saveDraft(std::move(request));
    if (!alive) co_return;
    if (!saved) showScriptViewMessage(_controller.message());
}

QCoro::Task<> ScriptView::remove() {
    QPointer<ScriptView> alive(this);
    const QString account = accountName();
    co_await _controller.deleteCurrent(account);
    if (!alive) co_return;
    // Unlike stop() and save(), this passes on the controller's message whatever the outcome.
    showScriptViewMessage(_controller.message());
}

// Asks for the day and then the time, and changes the draft only once both are given. Cancelling
// either dialog leaves the start as it was.
QCoro::Task<> ScriptView::pickWhen() {
    if (_controller.localRunning()) co_return;
    QPointer<ScriptView> alive(this);
    const DateTime draft = _controller.draftScheduled();
    const ScriptDayChoice days = scriptDayChoice(DateTime::now(), draft);
    const DatePickRequest dayRequest{days.first, days.last, days.initial};
    const std::optional<QDate> day = co_await DialogService::instance().pickDate(dayRequest);
    if (!alive || !day) co_return;
    // The time dialog opens at the draft's local hour and minute, not at the present time.
    const DateTime::Fields at = draft.toLocal().fields();
    const TimePickRequest timeRequest{at.hour, at.minute};
    const std::optional<QTime> time = co_await DialogService::instance().pickTime(timeRequest);
    if (!alive || !time) co_return;
    // Joins the day of the first dialog with the time of the second: 12 March and then 21:30 call
    // scriptStartAt() with that day, 21 and 30.
    _controller.setScheduled(scriptStartAt(*day, time->hour(), time->minute()));
}

QCoro::Task<> ScriptView::pickTarget() {
    if (_controller.localRunning()) co_return;
    QPointer<ScriptView> alive(this);
    // Read before the await, so the picker works with the start the draft had when it was opened.
    const DateTime start = _controller.draftScheduled();
    const std::shared_ptr<SkyBrowserServices> appServices; // none: the picker uses the application's
    const std::optional<ScriptTargetPick> pick =
        co_await showScriptTargetPicker(this, start, _inputs.latitude, _inputs.longitude, appServices);
    if (!alive || !pick) co_return;
    _controller.setTarget(pick->name, pick->ra, pick->dec, pick->kind);
}
