#pragma once

#include "catalogues/dso_catalogue_entry.h"
#include "models/tracked_object.h"
#include "platform/date_time.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SkyBrowserServices;

// The target an observing script carries: what the observer chose in the target picker.
struct ScriptTargetPick {
    QString name;
    std::optional<double> ra;                 // hours; absent only for a solar-system body without a position
    std::optional<double> dec;                // degrees
    QString kind = QStringLiteral("unknown"); // "dso", "solar", "asteroid", "comet" or "unknown"

    bool operator==(const ScriptTargetPick&) const = default;
};

// One row of a result list.
struct ScriptTargetHit {
    QString label;
    ScriptTargetPick pick;
    std::optional<double> hourAngle; // hours in (-12, 12]

    bool operator==(const ScriptTargetHit&) const = default;
};

enum class ScriptTargetPage { categories, solar, dso, minor, manual };

// A catalogue entry readied once per opening: its search keys squashed and its hour angle at the
// start time. Only entries on the sky list at the start are kept, so a keystroke compares texts.
struct ScriptTargetPreparedEntry {
    DsoCatalogueEntry entry;
    QStringList keys; // id, Messier designation, first digits of the id, designation pieces
    QString name;     // squashed; empty without a name
    double hourAngle = 0;
};

// The target picker without its window: one instance per opening. Everything it lists is judged
// for the script's start time and the site, not for now. Catalogue loads and online searches run
// through the sky browser's services; their answers change nothing once the picker has closed,
// and an online answer is dropped when the search text changed meanwhile.
class ScriptTargetPickerModel : public QObject {
    Q_OBJECT
public:
    // Latitude and east longitude in degrees.
    ScriptTargetPickerModel(std::shared_ptr<SkyBrowserServices> services, DateTime startTime, double latitude,
                            double longitude, QObject* parent = nullptr);
    ~ScriptTargetPickerModel() override;

    DateTime startTime() const { return _start; }
    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    // The local sidereal time at the start, hours; computed at first use and then kept.
    double lst();

    ScriptTargetPage page() const { return _page; }
    // "Target", "Solar system", "DSO", "Minor bodies" or "Manual RA/Dec".
    QString title() const;
    // "At " and the start time, e.g. "At 5 Mar  21:00".
    QString timeLine() const;
    QString searchHint() const;
    // The centred text a search page shows without hits (two lines on the minor page's start).
    QString emptyText() const;

    const QString& searchText() const { return _searchText; }
    const QString& raText() const { return _raText; }
    const QString& decText() const { return _decText; }
    const QList<ScriptTargetHit>& hits() const { return _hits; }
    bool dsoLoading() const { return _dsoLoading; }
    bool ngcIcLoading() const { return _ngcIcLoading; }
    bool minorBusy() const { return _minorBusy; }
    const std::optional<QString>& minorMessage() const { return _minorMessage; }
    const std::optional<QString>& manualError() const { return _manualError; }
    // Below the manual fields: the error, else side and hour angle of a position that parses.
    std::optional<QString> manualLine();
    const QList<DsoCatalogueEntry>& dsoList() const { return _dsoList; }

    // Opens a page: search text, hits, minor message and manual error are cleared (RA and Dec texts
    // stay); the DSO page starts its loads.
    void open(ScriptTargetPage page);
    // Back to the categories, changing nothing else.
    void back();
    // The solar and DSO pages search again on each change; the minor page waits for runMinorSearch.
    void setSearchText(const QString& text);
    // The field's clear button.
    void clearSearch();
    // Submitting the minor page's field, or its search icon.
    void runMinorSearch();
    void setRaText(const QString& text);
    void setDecText(const QString& text);
    // "Use position" and submitting the Dec field.
    void applyManual();
    void choose(const ScriptTargetHit& hit);
    // The close button, or the dialog being dismissed: no result.
    void close();

    bool isClosed() const { return _closed; }
    const std::optional<ScriptTargetPick>& result() const { return _result; }

    // Lower case without whitespace, "_", "-" and ".": every name comparison is on such texts.
    static QString squash(const QString& text);
    // 100, 90, 70, 50, 40 or 0; only above 0 counts. q is squashed already.
    static int matchScore(const QString& q, const DsoCatalogueEntry& entry);
    // "05h34m"
    static QString formatRa(double raHours);
    // "-26°45′"
    static QString formatDec(double decDeg);
    // "5 Mar  21:00", the fields as the time reads.
    static QString formatWhen(const DateTime& time);

Q_SIGNALS:
    void changed();
    // Once, when the picker closes; chosen when it closes with a result.
    void finished(bool chosen);

private:
    std::optional<double> _hourAngle(std::optional<double> dec, std::optional<double> ra,
                                     std::optional<TrackedObject> solar);
    void _runLocalSearch();
    QList<ScriptTargetHit> _solarHits(const QString& q);
    QList<ScriptTargetHit> _dsoHits(const QString& q);
    QCoro::Task<> _ensureDso();
    QCoro::Task<> _ensureNgcIc();
    QCoro::Task<> _minorSearch(QString q);
    // True while the minor page still shows the query q; ends a stale search's spinner otherwise.
    bool _stillAsked(const QString& q);
    void _finish(std::optional<ScriptTargetPick> pick);
    void _notify() { Q_EMIT changed(); }

    std::shared_ptr<SkyBrowserServices> _services;
    DateTime _start;
    double _latitude;
    double _longitude;
    std::optional<double> _lst;

    ScriptTargetPage _page = ScriptTargetPage::categories;
    QString _searchText;
    QString _raText;
    QString _decText;
    QList<DsoCatalogueEntry> _dsoList;
    QList<ScriptTargetPreparedEntry> _dsoPrepared;
    QList<ScriptTargetPreparedEntry> _ngcIcPrepared;
    bool _ngcIcReady = false;
    int _minorSearches = 0; // online searches still running
    bool _dsoLoading = false;
    bool _ngcIcLoading = false;
    QList<ScriptTargetHit> _hits;
    bool _minorBusy = false;
    std::optional<QString> _minorMessage;
    std::optional<QString> _manualError;
    bool _closed = false;
    std::optional<ScriptTargetPick> _result;
};

// A dialog service that can show the script target picker derives from this beside DialogService:
// over the window of over; true when it closed with a target, which the model then holds.
class ScriptTargetPickerService {
public:
    virtual ~ScriptTargetPickerService() = default;
    virtual QCoro::Task<bool> scriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject* over) = 0;
};

// The picker through the installed dialog service; cancel when that one cannot show it.
QCoro::Task<bool> runScriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject* over);
