/*
 * Keeps the script jobs of the current telescope, their cache in the preferences and the draft in
 * the editor. The device drives it: a status change with another address binds a new scope, which
 * closes the editor, starts a cache read and requests the device's list. That list, once it
 * arrives, replaces the jobs and makes a pending cache read give way. Saving, deleting and
 * stopping ask the device first and change the local state only after it agrees. Since lists and
 * status changes can arrive during such a wait, entries are looked up again by id afterwards.
 */
#include "pointing/script_sequence_controller.h"

#include "accounts/korvo_relay.h"
#include "astronomy/script_horizon.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "pointing/sun_question.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// _formerPrefsKeys drops keys without this prefix, so an alias list can never make _persist remove
// some other preference.
constexpr char kScriptCachePrefix[] = "script_jobs.";
// Stored under this prefix is a list of cache keys, not jobs. Neither prefix begins with the
// other, so a scan for aliases does not pick up caches.
constexpr char kScriptAliasPrefix[] = "script_job_aliases.";
constexpr int kScriptDefaultStartHour = 21;
constexpr qint64 kScriptDaySeconds = 86'400;

// The texts the device link shows for a connection that has no name of its own: they name no
// telescope, so no cache may be keyed by them.
bool isGenericConnectionText(const QString& name) {
    static const QStringList generic{QStringLiteral("offline"), QStringLiteral("raspberry pi ap"),
                                     QStringLiteral("local network"), QStringLiteral("online server"),
                                     QStringLiteral("unknown connection")};
    return generic.contains(name.trimmed().toLower());
}

bool sameTargetName(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }

// A stored cache that is not JSON: the load ends there.
struct ScriptCacheError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One event-loop turn: the cache is read after the turn that binds, as a store read would be.
QCoro::Task<> scriptCacheTurn() {
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
}

} // namespace

ScriptSequenceController::ScriptSequenceController(std::shared_ptr<ScriptDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)) {
    _draftScheduled = defaultSchedule(DateTime::now());
    // Registered before the first request goes out, so that a list sent in answer finds its
    // listener.
    _device->addScriptsListener(this, [this](const QList<ScriptJob>& jobs) { replaceFromServer(jobs); });
    connect(_device.get(), &ScriptDevice::statusChanged, this, [this] { _onConnectionChanged(); });
    _bind(_currentScope());
    _device->requestScripts();
}

ScriptSequenceController::~ScriptSequenceController() { dispose(); }

// Also run by the destructor, and harmless when repeated. The device is shared and may outlive the
// controller, while its listener and its connection both capture this, so both have to go.
// Coroutines still waiting see _disposed and leave the list alone.
void ScriptSequenceController::dispose() {
    if (_disposed) return;
    _disposed = true;
    _device->removeScriptsListener(this);
    disconnect(_device.get(), nullptr, this, nullptr);
}

ScriptDeviceStatus ScriptSequenceController::deviceStatus() const { return _device->status(); }

// ---- The list ----

QList<ScriptJob> ScriptSequenceController::upcoming() const {
    QList<ScriptJob> sorted = _jobs;
    // Sorts a copy: _jobs keeps the order it was received or saved in. The stable sort leaves jobs
    // with the same start in that order too.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ScriptJob& a, const ScriptJob& b) { return a.scheduled < b.scheduled; });
    return sorted;
}

QString ScriptSequenceController::statusLabel() const {
    const ScriptDeviceStatus status = deviceStatus();
    // A running script outranks the editor, and the editor outranks the count of saved jobs.
    if (status.scriptRunning) {
        const QString target = status.scriptTarget.isEmpty() ? QStringLiteral("script") : status.scriptTarget;
        QString label = scriptStepCodeLabel(status.scriptStep) + QLatin1Char(' ') + target;
        if (status.scriptWaitSeconds >= 1) label += QLatin1Char(' ') + formatWait(status.scriptWaitSeconds);
        return label;
    }
    if (_editing) return _editingId ? QStringLiteral("Edit") : QStringLiteral("New");
    if (_jobs.isEmpty()) return QStringLiteral("None");
    if (_jobs.size() == 1) return QStringLiteral("1 saved");
    return QString::number(_jobs.size()) + QStringLiteral(" saved");
}

std::optional<ScriptJob> ScriptSequenceController::jobNamed(const QString& name) const {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    // With several jobs on one target the first in list order is returned, which need not be the
    // earliest to start.
    for (const ScriptJob& job : _jobs)
        if (sameTargetName(job.targetName, wanted)) return job;
    return std::nullopt;
}

// ---- Scopes and keys ----

std::optional<QString> ScriptSequenceController::scopeOfAddress(const QString& serverAddress) {
    const QString address = serverAddress.trimmed();
    if (address.isEmpty()) return std::nullopt;
    // A relay address is identified by its setup id and any other by the address itself. An empty
    // setup id falls through to the host form, since otherwise all such addresses would share the
    // scope "setup:".
    if (const std::optional<QString> setup = KorvoRelay::setupOf(address); setup && !setup->isEmpty())
        return QStringLiteral("setup:") + *setup;
    return QStringLiteral("host:") + address;
}

QString ScriptSequenceController::prefsKey(const QString& scope) {
    // Letters, digits and ":.@-" stand as they are; every other character, "_" included, is "_"
    // and its UTF-16 code in four hexadecimal digits. No two scopes share a key, and a scope of
    // those characters alone keeps the key it always had.
    QString key = QLatin1String(kScriptCachePrefix);
    for (const QChar c : scope) {
        const char16_t u = c.unicode();
        // For example "host:a/b" gets the key "script_jobs.host:a_002Fb", and "host:a_b" gets
        // "script_jobs.host:a_005Fb". Because "_" is escaped as well, an underscore in a key
        // always starts an escape.
        const bool plain = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                           u == u':' || u == u'.' || u == u'@' || u == u'-';
        if (plain)
            key += c;
        else
            key += QStringLiteral("_%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
    }
    return key;
}

// The former form of a key, kept to find caches stored under it. It loses information: "host:a/b"
// and "host:a_b" both become "script_jobs.host:a_b", so what lies there may belong to either
// telescope.
QString ScriptSequenceController::foldedPrefsKey(const QString& scope) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9:._@-]"));
    QString safe = scope;
    safe.replace(outside, QStringLiteral("_"));
    return QLatin1String(kScriptCachePrefix) + safe;
}

std::optional<QString> ScriptSequenceController::telescopeNameKey(const QString& telescopeName) {
    if (isGenericConnectionText(telescopeName)) return std::nullopt;
    static const QRegularExpression home(QStringLiteral("\\s*\\(home\\)\\s*\\z"));
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]"));
    QString key = telescopeName.trimmed().toLower();
    if (key.isEmpty()) return std::nullopt;
    // The suffix has to go while its brackets still stand: "My Scope-2 (Home)" becomes "my
    // scope-2" and then "myscope2". In the other order the result would be "myscope2home". A name
    // without any Latin letter or digit ends up empty and gives no key.
    key.remove(home);
    key.remove(outside);
    if (key.isEmpty()) return std::nullopt;
    return key;
}

QStringList ScriptSequenceController::relatedPrefsKeys(const QString& scope, const QString& serverAddress,
                                                       const std::optional<QString>& nameKey) {
    QStringList keys{prefsKey(scope)};
    const auto add = [&keys](const QString& key) {
        if (!keys.contains(key)) keys << key;
    };
    const QString address = serverAddress.trimmed();
    if (!address.isEmpty()) {
        // A relay address contributes both its host and its setup form, so jobs cached under
        // either are found, whichever of the two is the scope now.
        add(prefsKey(QStringLiteral("host:") + address));
        if (const std::optional<QString> setup = KorvoRelay::setupOf(address); setup && !setup->isEmpty())
            add(prefsKey(QStringLiteral("setup:") + *setup));
    }
    if (nameKey) {
        add(prefsKey(QStringLiteral("name:") + *nameKey));
        add(prefsKey(QStringLiteral("ap:") + *nameKey));
    }
    return keys;
}

QStringList ScriptSequenceController::foldedPrefsKeys(const QString& scope, const QString& serverAddress) {
    QStringList scopes{scope};
    const QString address = serverAddress.trimmed();
    if (!address.isEmpty()) {
        scopes << QStringLiteral("host:") + address;
        if (const std::optional<QString> setup = KorvoRelay::setupOf(address); setup && !setup->isEmpty())
            scopes << QStringLiteral("setup:") + *setup;
    }
    QStringList keys;
    for (const QString& each : scopes) {
        const QString folded = foldedPrefsKey(each);
        // Where folding changed nothing, the key is the current one and relatedPrefsKeys already
        // covers it. Only forms holding an underscore or a character outside the plain set get
        // past this.
        if (folded != prefsKey(each) && !keys.contains(folded)) keys << folded;
    }
    return keys;
}

// The scope goes in unescaped, so two scopes never share an alias.
QString ScriptSequenceController::aliasKey(const QString& scope) {
    return QLatin1String(kScriptAliasPrefix) + scope;
}

// Keyed by the reduced telescope name, which different telescopes can have in common. What such an
// alias lists is therefore only a hint, and _formerPrefsKeys checks it.
QString ScriptSequenceController::legacyAliasKey(const QString& nameKey) {
    return QLatin1String(kScriptAliasPrefix) + nameKey;
}

// The colon is a plain character, so both prefixes come through prefsKey unchanged. Keys that
// start with "name:" or "ap:" do not count here, as they belong to no particular address or setup.
bool ScriptSequenceController::isScopeCacheKey(const QString& key) {
    return key.startsWith(prefsKey(QStringLiteral("host:"))) || key.startsWith(prefsKey(QStringLiteral("setup:")));
}

std::optional<QString> ScriptSequenceController::_currentScope() const {
    return scopeOfAddress(deviceStatus().serverAddress);
}

std::optional<QString> ScriptSequenceController::_currentNameKey() const {
    return telescopeNameKey(deviceStatus().telescopeName);
}

// ---- Texts ----

QString ScriptSequenceController::formatWait(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    // From one hour on the seconds are dropped: 3725 gives "1h 2m", 125 gives "2m 5s" and 59 gives
    // "59s".
    if (hours > 0) return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    if (minutes < 1) return QStringLiteral("%1s").arg(rest);
    return QStringLiteral("%1m %2s").arg(minutes).arg(rest);
}

QString ScriptSequenceController::formatStamp(const DateTime& time) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime::Fields f = time.toLocal().fields();
    return QStringLiteral("%1 %2 %3:%4")
        .arg(f.day)
        .arg(QLatin1String(months[std::clamp(f.month, 1, 12) - 1]))
        .arg(zeroPadded(f.hour, 2), zeroPadded(f.minute, 2));
}

DateTime ScriptSequenceController::defaultSchedule(const DateTime& now) {
    const DateTime local = now.toLocal();
    const DateTime tonight = DateTime::local(local.year(), local.month(), local.day(), kScriptDefaultStartHour);
    // At 20:15 the default is today at 21:00. At 21:00 sharp it is already tomorrow's, because the
    // start has to lie in the future.
    if (tonight > now) return tonight;
    return tonight + std::chrono::seconds(kScriptDaySeconds);
}

// ---- Binding and the cache ----

void ScriptSequenceController::_bind(std::optional<QString> scope) {
    // A new number makes every earlier cache read stale, even one for the same scope, when the
    // telescope changes away and back before the read has run.
    const qint64 generation = ++_loadGeneration;
    _scope = scope;
    // Has to be reset before the read starts, as _loadStillCurrent refuses to load over a list
    // that came from the device.
    _listFromDevice = false;
    _closeEditor();
    notifyListeners();
    if (!scope) {
        _jobs.clear();
        notifyListeners();
        return;
    }
    // The coroutine runs up to its first wait and returns here, so the request below goes out
    // before the cache is read. If the device answers first, its list stands and the read ends
    // without touching it.
    _loadScope(*scope, generation); // not awaited
    _device->requestScripts();
}

bool ScriptSequenceController::_loadStillCurrent(const QString& scope, qint64 generation) const {
    // The cache may fill the list only while the controller is in use, no later bind has happened,
    // the scope is unchanged and the device has sent no list since the bind.
    return !_disposed && _loadGeneration == generation && _scope == scope && !_listFromDevice;
}

QCoro::Task<> ScriptSequenceController::_loadScope(QString scope, qint64 generation) {
    // Nobody holds the task, so the controller may be destroyed during the wait. The pointer is
    // tested before any member is used again.
    QPointer<ScriptSequenceController> self(this);
    co_await scriptCacheTurn();
    if (!self) co_return;
    try {
        Preferences& prefs = Preferences::instance();
        prefs.remove(QLatin1String(kLegacyPrefsKey));
        if (!_loadStillCurrent(scope, generation)) co_return;
        // A folded key two telescopes both saved under holds the jobs of whichever saved last.
        for (const QString& key : _sharedFoldedKeys(scope)) {
            addDebugMessage(
                QStringLiteral("Script: the cache %1 was written by two telescopes; it is dropped").arg(key));
            prefs.remove(key);
        }
        _jobs.clear();
        const QString own = prefsKey(scope);
        // The own key is read first because _addJobsFromRaw keeps the first job of each id: where
        // an older cache holds the same job, the own version wins.
        _addJobsFromRaw(own, prefs.getString(own).checked(own));
        for (const QString& key : _formerPrefsKeys(scope))
            _addJobsFromRaw(key, prefs.getString(key).checked(key));
        if (!_loadStillCurrent(scope, generation)) co_return;
        _pruneExpired();
        notifyListeners();
        // Stores the merged list under the own key and removes the former caches, so they are
        // taken over once. A cache that is not JSON throws before this point, which leaves the
        // stored caches as they were.
        _persist();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Script: failed to load prefs: ") + exceptionText(error));
    }
}

// Adds to _jobs whatever can be read from one cache. A missing text, or valid JSON that is not an
// array, adds nothing, and elements that are not objects are skipped. Text that is not JSON throws
// and ends the whole load.
void ScriptSequenceController::_addJobsFromRaw(const QString& key, const std::optional<QString>& text) {
    if (!text) return;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) throw ScriptCacheError(parse.errorString().toStdString());
    if (!document.isArray()) return;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) continue;
        QString error;
        const std::optional<ScriptJob> job = ScriptJob::fromJson(element.toObject(), &error);
        // A job that cannot be read drops alone; the others of the cache stay.
        if (!error.isEmpty()) {
            addDebugMessage(QStringLiteral("Script: a stored job of %1 dropped: %2").arg(key, error));
            continue;
        }
        if (!job) continue;
        const bool known = std::any_of(_jobs.cbegin(), _jobs.cend(), [&](const ScriptJob& j) { return j.id == job->id; });
        if (!known) _jobs << *job;
    }
}

void ScriptSequenceController::_persist() {
    if (!_scope) return;
    try {
        Preferences& prefs = Preferences::instance();
        const QString own = prefsKey(*_scope);
        // Written before the former caches are removed: an exception here goes straight to the
        // handler and their jobs are still stored.
        prefs.setString(own, QString::fromUtf8(ScriptJob::listToJsonText(_jobs)));
        prefs.remove(QLatin1String(kLegacyPrefsKey));

        // Must run before the alias is rewritten below, because _formerPrefsKeys finds some of the
        // keys through the list stored there.
        for (const QString& key : _formerPrefsKeys(*_scope)) prefs.remove(key);
        const QString alias = aliasKey(*_scope);
        if (const std::optional<QString> nameKey = _currentNameKey(); nameKey && legacyAliasKey(*nameKey) != alias)
            prefs.remove(legacyAliasKey(*nameKey));
        // From here on the alias names the own key alone. Other telescopes read it too:
        // _otherAliasedKeys keeps them from taking this cache for one of theirs.
        prefs.setStringList(alias, {own});
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Script: failed to save prefs: ") + exceptionText(error));
    }
}

QStringList ScriptSequenceController::_otherAliasedKeys(const QStringList& mine) const {
    const Preferences& prefs = Preferences::instance();
    QStringList others;
    // Scans all stored aliases, both by scope and by name, and collects the cache keys claimed by
    // those that are not in the given list.
    for (const QString& key : prefs.keys())
        if (key.startsWith(QLatin1String(kScriptAliasPrefix)) && !mine.contains(key))
            others << prefs.getStringList(key).value.value_or(QStringList());
    return others;
}

QStringList ScriptSequenceController::_sharedFoldedKeys(const QString& scope) const {
    const Preferences& prefs = Preferences::instance();
    const QString alias = aliasKey(scope);
    const QStringList named = prefs.getStringList(alias).checked(alias).value_or(QStringList());
    QStringList mine{alias};
    // The alias under this telescope's own name is not another telescope's claim. Left out of the
    // list, it would make the telescope's own folded keys look shared.
    if (const std::optional<QString> nameKey = _currentNameKey()) mine << legacyAliasKey(*nameKey);
    const QStringList others = _otherAliasedKeys(mine);
    QStringList shared;
    // Both claims are needed. A folded key only this telescope names is taken over by the load,
    // and one only another names is left for that telescope. With both, nothing tells whose jobs
    // it holds.
    for (const QString& key : foldedPrefsKeys(scope, deviceStatus().serverAddress))
        if (named.contains(key) && others.contains(key)) shared << key;
    return shared;
}

// Lists the keys under which this telescope's jobs may have been cached before. Candidates come
// from its address and name, from the folded forms and from its aliases, and are then filtered.
// _loadScope reads these keys and _persist deletes them, so a key let through by mistake would
// cost another telescope its cache.
QStringList ScriptSequenceController::_formerPrefsKeys(const QString& scope) const {
    const Preferences& prefs = Preferences::instance();
    const QString own = prefsKey(scope);
    const std::optional<QString> nameKey = _currentNameKey();
    const QString alias = aliasKey(scope);
    const QString address = deviceStatus().serverAddress;
    const QStringList related = relatedPrefsKeys(scope, address, nameKey);
    // The keys this telescope's forms had when keys were folded, where the fold changed them.
    const QStringList folded = foldedPrefsKeys(scope, address);
    QStringList mine{alias};
    if (nameKey) mine << legacyAliasKey(*nameKey);
    QStringList keys = related;
    for (const QString& key : folded)
        if (!keys.contains(key)) keys << key;
    for (const QString& aliasOfMine : mine)
        for (const QString& key : prefs.getStringList(aliasOfMine).checked(aliasOfMine).value_or(QStringList()))
            if (!keys.contains(key)) keys << key;
    // Keys another telescope's alias names are that telescope's cache; so is the key of any other
    // address or setup, even when a name alias (shared by telescopes whose names reduce alike)
    // points at it. A stored alias list names only caches, so any other key in it is no concern.
    const QStringList others = _otherAliasedKeys(mine);
    // The own key has to drop out here: _persist calls this right after writing that key and would
    // otherwise delete the list it just saved.
    keys.removeIf([&](const QString& key) {
        return key == own || !key.startsWith(QLatin1String(kScriptCachePrefix)) || others.contains(key) ||
               (isScopeCacheKey(key) && !related.contains(key) && !folded.contains(key));
    });
    return keys;
}

void ScriptSequenceController::replaceFromServer(const QList<ScriptJob>& jobs) {
    if (_disposed || !deviceStatus().connected) return;
    // The list can arrive before the status signal for a new address. Taking over the scope first
    // makes _persist store the jobs under the telescope that sent them. Without a current address
    // the former scope stays.
    if (const std::optional<QString> current = _currentScope(); current && current != _scope) _scope = current;
    // Turns away a cache read still waiting for its turn, which would otherwise replace the
    // device's list with older jobs.
    _listFromDevice = true;
    _jobs = jobs;
    _pruneExpired();
    _persist();
    notifyListeners();
}

void ScriptSequenceController::_pruneExpired() {
    const DateTime now = DateTime::now();
    const ScriptDeviceStatus status = deviceStatus();
    _jobs.removeIf([&](const ScriptJob& job) {
        // The running script is kept even past its computed end, as it may take longer. It is
        // matched by target name because the status carries no job id.
        if (status.scriptRunning && sameTargetName(job.targetName, status.scriptTarget)) return false;
        return job.finishesAt() <= now;
    });
}

// ---- Following the device ----

void ScriptSequenceController::_onConnectionChanged() {
    if (_disposed) return;
    const ScriptDeviceStatus status = deviceStatus();
    const std::optional<QString> scope = scopeOfAddress(status.serverAddress);
    // Compared before the two remembered values are overwritten below. A changed address counts as
    // a new connection even if no disconnect was seen in between.
    const bool newlyConnected = status.connected && (!_wasConnected || status.serverAddress != _lastAddress);
    _wasConnected = status.connected;
    _lastAddress = status.serverAddress;
    if (scope != _scope) {
        // _bind requests the list itself when there is a scope, so only an unchanged scope needs
        // the request below.
        _bind(scope);
    } else if (newlyConnected) {
        _device->requestScripts();
    }
    // Comes after _bind, which clears the remembered run target. If the new telescope runs a
    // script, its target is recorded now. If it runs none, the empty target keeps a run on the
    // former telescope from deleting jobs of the new one.
    _syncFromPiState();
}

void ScriptSequenceController::_syncFromPiState() {
    const ScriptDeviceStatus status = deviceStatus();
    if (status.scriptRunning) {
        // Remembered because _closeEditor resets the flag. When the editor was open, listeners
        // have to be told of its closing even if the run itself is already known.
        const bool wasEditing = _editing;
        if (wasEditing) _closeEditor();
        if (!wasEditing && _localRunning && _localRunTarget == status.scriptTarget) return;
        _localRunning = true;
        _localRunTarget = status.scriptTarget;
        notifyListeners();
        return;
    }
    if (!_localRunning) return;
    _localRunning = false;
    const QString ended = _localRunTarget.trimmed().toLower();
    _localRunTarget.clear();
    if (!ended.isEmpty()) {
        const DateTime now = DateTime::now();
        // Removes the finished job at once, also when the run ended early, where _pruneExpired
        // would keep it until its computed end. The start time protects repeats: after tonight's
        // run, tomorrow's job on the same target stays.
        _jobs.removeIf([&](const ScriptJob& job) { return job.targetName.toLower() == ended && job.scheduled <= now; });
        _persist();
    }
    notifyListeners();
}

void ScriptSequenceController::_clearLocalRun() {
    // Nothing to clear means no notification.
    if (!_localRunning && _localRunTarget.isEmpty()) return;
    _localRunning = false;
    _localRunTarget.clear();
    notifyListeners();
}

// ---- The editor ----

void ScriptSequenceController::_resetDraft() {
    _draftScheduled = defaultSchedule(DateTime::now());
    _draftTargetName.reset();
    _draftRa.reset();
    _draftDec.reset();
    _draftKind = QStringLiteral("unknown");
    _draftExposureKey = QStringLiteral("A");
    _localRunTarget.clear();
}

void ScriptSequenceController::_closeEditor() {
    _editing = false;
    _editingId.reset();
    _message.reset();
    _resetDraft();
}

void ScriptSequenceController::startNew(std::optional<QString> exposureKeyHint) {
    if (deviceStatus().scriptRunning) return;
    _editing = true;
    _editingId.reset();
    _message.reset();
    _resetDraft();
    // Has to follow _resetDraft, which puts the key back to "A". An unknown hint is ignored and
    // leaves that default.
    if (exposureKeyHint && ScriptJob::isExposureKey(*exposureKeyHint)) _draftExposureKey = *exposureKeyHint;
    notifyListeners();
}

void ScriptSequenceController::openJob(const ScriptJob& job, const QString& accountName) {
    if (deviceStatus().scriptRunning || !job.isOwnedBy(accountName)) return;
    _editing = true;
    _editingId = job.id;
    _message.reset();
    _draftScheduled = job.scheduled;
    // A blank name becomes no target at all, so saveDraft asks for one instead of storing an empty
    // name.
    _draftTargetName = job.targetName.trimmed().isEmpty() ? std::nullopt : std::optional(job.targetName.trimmed());
    _draftRa = job.targetRa;
    _draftDec = job.targetDec;
    _draftKind = job.kind;
    // A key the intervalometer does not know (read from another client's job) edits as astro.
    _draftExposureKey = ScriptJob::isExposureKey(job.exposureKey) ? job.exposureKey : QStringLiteral("A");
    notifyListeners();
}

void ScriptSequenceController::setTarget(const QString& name, std::optional<double> ra, std::optional<double> dec,
                                         const QString& kind) {
    if (_localRunning || !_editing) return;
    const QString trimmed = name.trimmed();
    // Clearing the name clears the coordinates with it, so that those of the former target cannot
    // be saved under the next one.
    if (trimmed.isEmpty()) {
        _draftTargetName.reset();
        _draftRa.reset();
        _draftDec.reset();
        _draftKind = QStringLiteral("unknown");
    } else {
        _draftTargetName = trimmed;
        _draftRa = ra;
        _draftDec = dec;
        _draftKind = kind;
    }
    _message.reset();
    notifyListeners();
}

void ScriptSequenceController::setScheduled(const DateTime& time) {
    if (_localRunning || !_editing) return;
    _draftScheduled = time;
    _message.reset();
    notifyListeners();
}

void ScriptSequenceController::showList() {
    _closeEditor();
    _pruneExpired();
    notifyListeners();
}

// Always returns false, so a check in a coroutine can set the message and end with one co_return.
bool ScriptSequenceController::_refuse(const QString& text) {
    _message = text;
    notifyListeners();
    return false;
}

// ---- Saving ----

QCoro::Task<bool> ScriptSequenceController::saveDraft(ScriptSaveRequest request) {
    // Returns without a message. The checks after it run from the draft itself to the list and
    // then the connection, and the first that fails sets the message.
    if (_localRunning) co_return false;
    if (!_draftTargetName) co_return _refuse(QStringLiteral("Select a target"));
    const DateTime now = DateTime::now();
    if (_draftScheduled <= now) co_return _refuse(QStringLiteral("Pick a future time"));
    const QString savedBy = request.savedBy.trimmed();
    if (savedBy.isEmpty()) co_return _refuse(QStringLiteral("Sign in to save a script"));
    if (request.exposureKey && ScriptJob::isExposureKey(*request.exposureKey)) _draftExposureKey = *request.exposureKey;

    // An edited job keeps its id, by which the list entry is found again after saving. A new one
    // takes the current UTC time in microseconds.
    const QString id = _editingId.value_or(QString::number(DateTime::nowUtc().microsecondsSinceEpoch()));
    ScriptJob job;
    job.id = id;
    job.scheduled = _draftScheduled;
    job.targetName = *_draftTargetName;
    job.targetRa = _draftRa;
    job.targetDec = _draftDec;
    job.kind = _draftKind;
    job.exposureKey = _draftExposureKey;
    job.filters = request.filters;
    job.exposeSeconds = std::max<qint64>(0, request.exposeSeconds);
    job.shutterSeconds = std::max<qint64>(0, request.shutterSeconds);
    job.frameCount = std::max<qint64>(0, request.frameCount);
    job.intervalSeconds = std::max<qint64>(0, request.intervalSeconds);
    // The job carries exactly kAstroSlots entries: a longer list is cut here and a shorter one
    // filled with zeros below.
    job.astro = request.astro.mid(0, ScriptJob::kAstroSlots);
    while (job.astro.size() < ScriptJob::kAstroSlots) job.astro << 0;
    job.savedBy = savedBy;
    // Such a job would be refused when the list is read back.
    if (job.totalSeconds() > ScriptJob::kMaxProgrammeSeconds)
        co_return _refuse(QStringLiteral("The programme runs longer than %1 days")
                              .arg(ScriptJob::kMaxProgrammeSeconds / (24 * 3600)));

    const DateTime end = job.finishesAt();
    for (const ScriptJob& other : std::as_const(_jobs)) {
        // Ranges that only touch do not clash. With a draft from 21:00 to 23:00, a job starting at
        // 23:00 passes, while one from 22:30 to 23:30 is refused with "Wait until" and its end,
        // 23:30. The id test keeps an edited job from clashing with its own stored version.
        if (other.id != id && other.scheduled < end && other.finishesAt() > _draftScheduled)
            co_return _refuse(QStringLiteral("Wait until ") + formatStamp(other.finishesAt()));
    }

    std::optional<qsizetype> index;
    // If the edited job has left the list meanwhile, index stays empty and the job is saved like a
    // new one under its old id.
    if (_editingId) {
        for (qsizetype i = 0; i < _jobs.size(); ++i) {
            if (_jobs[i].id != *_editingId) continue;
            if (!_jobs[i].isOwnedBy(savedBy)) co_return _refuse(QStringLiteral("Not your script"));
            index = i;
            break;
        }
    }
    // Checked ahead of the Sun question, so nobody has to answer it for a save that cannot go out.
    if (!deviceStatus().connected) co_return _refuse(QStringLiteral("Connect to the telescope to save"));
    // The telescope slews there unattended at the start: asked as a GoTo near the Sun is.
    if (nearSunAtStart(job, request.latitude, request.longitude)) {
        // The dialog can stay open for long. The job was built in full before it, so later changes
        // to the draft do not reach what is saved.
        QPointer<ScriptSequenceController> self(this);
        const ConfirmRequest question = sunGotoQuestion();
        const bool yes = co_await DialogService::instance().confirm(question);
        if (!self || _disposed) co_return false;
        if (!yes) {
            addDebugMessage(QStringLiteral("Script near the Sun not saved: ") + job.targetName);
            // Declining is the user's choice and not an error: no message is shown, and the editor
            // stays open with the draft.
            _message.reset();
            notifyListeners();
            co_return false;
        }
    }
    const bool saved = co_await _commitSave(job, savedBy, index);
    co_return saved;
}

bool ScriptSequenceController::nearSunAtStart(const ScriptJob& job, double latitude, double longitude) {
    const std::optional<TrackedObject> body = ScriptHorizon::solarFromName(job.targetName);
    // The Sun itself is recognised by name, so it is caught even without coordinates.
    if (body == TrackedObject::sun) return true;
    const std::optional<RaDec> target =
        ScriptHorizon::equatorial(job.scheduled, body, latitude, longitude, job.targetRa, job.targetDec);
    const std::optional<RaDec> sun = ScriptHorizon::equatorial(job.scheduled, TrackedObject::sun, latitude, longitude);
    // If either position cannot be computed the answer is no and the save goes on without a
    // question. A separation of exactly the limit does not ask either.
    return target && sun && angularSeparationDeg(*target, *sun) < kSunQuestionDistanceDeg;
}

QCoro::Task<bool> ScriptSequenceController::_commitSave(ScriptJob job, QString savedBy, std::optional<qsizetype> index) {
    QPointer<ScriptSequenceController> self(this);
    const bool stored = co_await _device->setScript(job);
    if (!self || _disposed) co_return false;
    if (!stored) {
        // The editor is left open with its draft, so the save can be tried again.
        co_return _refuse(_device->lastScriptError().value_or(QStringLiteral("Could not save on the telescope")));
    }
    // The list may have been replaced while the device answered: the edited entry is found again
    // by its id rather than by the position it had.
    const auto at = std::find_if(_jobs.begin(), _jobs.end(), [&](const ScriptJob& j) { return j.id == job.id; });
    if (!index) {
        // A list that arrived during the wait may already hold the new job, and then it is not
        // added twice.
        if (at == _jobs.end()) _jobs << job;
    } else if (at != _jobs.end()) {
        // The entry keeps the author it has in the list, whatever spelling of the name the save
        // request used.
        ScriptJob edited = job;
        edited.id = at->id;
        edited.savedBy = at->savedBy;
        *at = edited;
    } else {
        // The edited entry vanished from the list during the wait, but the device has just stored
        // the job, so it is listed again.
        _jobs << job;
    }
    addDebugMessage(QStringLiteral("Script saved: ") + job.targetName + QStringLiteral(" @ ") +
                    formatStamp(job.scheduled) + QStringLiteral(" by ") + savedBy);
    _closeEditor();
    _pruneExpired();
    _persist();
    notifyListeners();
    co_return true;
}

// ---- Deleting and stopping ----

QCoro::Task<> ScriptSequenceController::deleteCurrent(QString accountName) {
    if (!_editingId) {
        showList();
        co_return;
    }
    // removeJob returns nothing, so a message set during the call is the only sign of a refusal.
    // An older one left standing would be taken for it and keep the editor open.
    _message.reset();
    QPointer<ScriptSequenceController> self(this);
    // The id is passed by value, so it survives if the editor is closed while the device answers.
    co_await removeJob(*_editingId, accountName);
    if (self && !_message) showList();
}

QCoro::Task<> ScriptSequenceController::removeJob(QString id, QString accountName) {
    const auto found = std::find_if(_jobs.cbegin(), _jobs.cend(), [&](const ScriptJob& job) { return job.id == id; });
    if (found == _jobs.cend() || !found->isOwnedBy(accountName)) co_return;
    // A job removed only here would come back with the device's next list, and would still run.
    if (!deviceStatus().connected) {
        _refuse(QStringLiteral("Connect to the telescope to delete"));
        co_return;
    }
    QPointer<ScriptSequenceController> self(this);
    const bool deleted = co_await _device->deleteScript(id);
    if (!self || _disposed) co_return;
    if (!deleted) {
        _refuse(_device->lastScriptError().value_or(QStringLiteral("Could not delete on the telescope")));
        co_return;
    }
    // Searched again by id, since the iterator found above may be invalid after the wait.
    _jobs.removeIf([&](const ScriptJob& job) { return job.id == id; });
    _persist();
    notifyListeners();
}

QCoro::Task<bool> ScriptSequenceController::cancelRunning(QString accountName) {
    const ScriptDeviceStatus status = deviceStatus();
    // Nothing running counts as success, and a run still remembered locally is cleared along the
    // way.
    if (!status.scriptRunning) {
        _clearLocalRun();
        co_return true;
    }
    // An empty owner lets anyone stop the script. Otherwise the account name has to match apart
    // from letter case, or one of the two administrator flags has to be set.
    const bool mayStop = status.scriptOwner.isEmpty() ||
                         (!accountName.isEmpty() && status.scriptOwner.toLower() == accountName.toLower()) ||
                         status.accountIsAdmin || status.grantedAdmin;
    if (!mayStop) co_return _refuse(QStringLiteral("Only the author or an admin can stop this script"));
    const qint64 step = status.scriptStep;
    if (step == kScriptStepCapture) {
        // Reporting a stop that was never sent would leave the script running unseen.
        if (!status.connected) co_return _refuse(QStringLiteral("Connect to the telescope to stop"));
        QPointer<ScriptSequenceController> self(this);
        _device->stopPositionPolling();
        const bool stopped = co_await _device->cancelScript();
        if (!self || _disposed) co_return false;
        if (!stopped) co_return _refuse(_device->lastScriptError().value_or(QStringLiteral("Could not stop the script")));
        // Clears the run without waiting for the next status, because setTarget, setScheduled and
        // saveDraft all refuse while _localRunning is set.
        _clearLocalRun();
        co_return true;
    }
    // The step is not capture here, so the rest only picks the wording. Steps below 3 or above 9
    // get the general text at the end.
    if (step >= 3 && step <= 5)
        co_return _refuse(QStringLiteral("Cannot stop during GoTo / Focus / Center — wait until capture"));
    if (step == 6 || step == 7) co_return _refuse(QStringLiteral("Cannot stop during guiding — wait until capture"));
    if (step == 9) co_return _refuse(QStringLiteral("Cannot stop while parking"));
    co_return _refuse(QStringLiteral("Stop is only available during capture"));
}
