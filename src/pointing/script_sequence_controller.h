#pragma once

#include "models/script_job.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"
#include "pointing/script_device.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// What a save takes from the capture set-up of the moment: the intervalometer's programme and the
// filter queue, and the signed-in account.
struct ScriptSaveRequest {
    QList<qint64> astro;     // the 13 astro values
    qint64 exposeSeconds = 0; // one pass of the programme
    std::optional<QString> exposureKey; // the intervalometer mode, when one is selected
    QList<FilterSlot> filters;
    qint64 frameCount = 0;
    qint64 intervalSeconds = 0;
    QString savedBy; // the signed-in account name
    qint64 shutterSeconds = 0;
    // The site, for where the target and the Sun stand at the script's start.
    double latitude = 0;
    double longitude = 0;
};

// The observing scripts of the telescope the application is connected to: the job list (the
// device's as last received, or the local cache of the same telescope until that arrives), the
// draft the script panel edits, and a mirror of whether the device runs a script. Saves, deletes
// and stops go through the device; the cache lives in the preferences per telescope. Every change
// the panel shows ends in changed().
class ScriptSequenceController : public ChangeNotifier {
    Q_OBJECT
public:
    explicit ScriptSequenceController(std::shared_ptr<ScriptDevice> device, QObject* parent = nullptr);
    ~ScriptSequenceController() override;

    // ---- The list ----
    const QList<ScriptJob>& jobs() const { return _jobs; }
    // A copy of the jobs, earliest start first.
    QList<ScriptJob> upcoming() const;
    // The panel's title.
    QString statusLabel() const;
    // The first job whose target name equals the trimmed name, letter case aside.
    std::optional<ScriptJob> jobNamed(const QString& name) const;

    // ---- State ----
    const std::optional<QString>& scope() const { return _scope; }
    qint64 loadGeneration() const { return _loadGeneration; }
    bool listFromDevice() const { return _listFromDevice; }
    bool editing() const { return _editing; }
    const std::optional<QString>& editingId() const { return _editingId; }
    const std::optional<QString>& message() const { return _message; }
    const DateTime& draftScheduled() const { return _draftScheduled; }
    const std::optional<QString>& draftTargetName() const { return _draftTargetName; }
    std::optional<double> draftRa() const { return _draftRa; }
    std::optional<double> draftDec() const { return _draftDec; }
    const QString& draftExposureKey() const { return _draftExposureKey; }
    bool localRunning() const { return _localRunning; }
    const QString& localRunTarget() const { return _localRunTarget; }
    // What the device reports now (connection, running script, roles).
    ScriptDeviceStatus deviceStatus() const;

    // ---- Editing ----
    void startNew(std::optional<QString> exposureKeyHint = std::nullopt);
    void openJob(const ScriptJob& job, const QString& accountName);
    void setTarget(const QString& name, std::optional<double> ra, std::optional<double> dec, const QString& kind);
    void setScheduled(const DateTime& time);
    // True when the device stored the job; otherwise message() says why. A target within 10° of
    // the Sun at the start is asked about first, as a GoTo there is; a refusal sends nothing.
    QCoro::Task<bool> saveDraft(ScriptSaveRequest request);
    void showList();

    // ---- Deleting and stopping ----
    QCoro::Task<> deleteCurrent(QString accountName);
    QCoro::Task<> removeJob(QString id, QString accountName);
    // True when the script stopped or none was running.
    QCoro::Task<bool> cancelRunning(QString accountName);

    // The device's list listener.
    void replaceFromServer(const QList<ScriptJob>& jobs);
    // Removes both listeners; the controller is not used afterwards.
    void dispose();

    // ---- Rules, without state ----
    // 21:00 local of the day when that lies ahead, else 24 hours later.
    static DateTime defaultSchedule(const DateTime& now);
    // "setup:<id>" for a relay address, "host:<address>" otherwise; none for an empty address.
    static std::optional<QString> scopeOfAddress(const QString& serverAddress);
    // "script_jobs." + the scope with every character outside [A-Za-z0-9:.@-] written as "_" and
    // its UTF-16 code in four upper-case hexadecimal digits: one key for each scope.
    static QString prefsKey(const QString& scope);
    // The key earlier versions wrote: every character outside [A-Za-z0-9:._@-] as "_", so that
    // scopes such as "setup:roof scope" and "setup:roof_scope" shared one.
    static QString foldedPrefsKey(const QString& scope);
    // The folded keys of the scope and of its host and setup forms, where folding changed them:
    // the caches this telescope may have been saved under, moved to its own key at the next load.
    static QStringList foldedPrefsKeys(const QString& scope, const QString& serverAddress);
    // Lower case, a trailing "(home)" dropped, only a-z and 0-9 kept; none when nothing is left.
    static std::optional<QString> telescopeNameKey(const QString& telescopeName);
    // The scope's cache key, then those of its host, setup, name and access-point forms.
    static QStringList relatedPrefsKeys(const QString& scope, const QString& serverAddress,
                                        const std::optional<QString>& nameKey);
    // "script_job_aliases." + the scope: one telescope as the link reaches it, so two telescopes
    // whose names reduce alike, or that share a name at different addresses, never share one.
    static QString aliasKey(const QString& scope);
    // The alias by telescope name key that earlier versions wrote; read once and removed on save.
    static QString legacyAliasKey(const QString& nameKey);
    // A cache key of a host or setup scope: it belongs to that scope's telescope alone.
    static bool isScopeCacheKey(const QString& key);
    // Whether the job's target lies closer to the Sun than the GoTo question's distance at its
    // start, seen from the site (the Sun itself does).
    static bool nearSunAtStart(const ScriptJob& job, double latitude, double longitude);
    // "1h 5m", "42s", "3m 7s".
    static QString formatWait(qint64 seconds);
    // "5 Mar 21:00", local time.
    static QString formatStamp(const DateTime& time);

    // The former single cache, removed at every load and save.
    static constexpr char kLegacyPrefsKey[] = "script_jobs";

private:
    void _bind(std::optional<QString> scope);
    QCoro::Task<> _loadScope(QString scope, qint64 generation);
    bool _loadStillCurrent(const QString& scope, qint64 generation) const;
    // Adds the jobs of one stored cache; a job that cannot be read is dropped with a log line.
    void _addJobsFromRaw(const QString& key, const std::optional<QString>& text);
    void _persist();
    // The keys under which this telescope was cached before: its other forms and the key its
    // alias remembers; never another telescope's.
    QStringList _formerPrefsKeys(const QString& scope) const;
    // The cache keys named by the alias lists other than these.
    QStringList _otherAliasedKeys(const QStringList& mine) const;
    // This telescope's folded keys that another telescope's alias names as well: both saved there.
    QStringList _sharedFoldedKeys(const QString& scope) const;
    void _pruneExpired();
    void _onConnectionChanged();
    void _syncFromPiState();
    void _clearLocalRun();
    void _resetDraft();
    void _closeEditor();
    std::optional<QString> _currentScope() const;
    std::optional<QString> _currentNameKey() const;
    QCoro::Task<bool> _commitSave(ScriptJob job, QString savedBy, std::optional<qsizetype> index);
    bool _refuse(const QString& text);

    std::shared_ptr<ScriptDevice> _device;
    QList<ScriptJob> _jobs;
    std::optional<QString> _scope;
    qint64 _loadGeneration = 0;
    bool _listFromDevice = false;
    bool _wasConnected = false;
    std::optional<QString> _lastAddress;
    bool _editing = false;
    std::optional<QString> _editingId;
    std::optional<QString> _message;
    DateTime _draftScheduled;
    std::optional<QString> _draftTargetName;
    std::optional<double> _draftRa;
    std::optional<double> _draftDec;
    QString _draftKind = QStringLiteral("unknown");
    QString _draftExposureKey = QStringLiteral("A");
    bool _localRunning = false;
    QString _localRunTarget;
    bool _disposed = false;
};
