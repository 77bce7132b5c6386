/*
 * Holds the state behind a deep-sky panel: the open catalogue, the selected record, the tracking
 * flag and a timed loading state. The catalogue index ties it together: -1 is none, 0 to 5 are the
 * built-in lists, and 6 to 17 map onto DsoCatalogue values. A record comes either from the pane,
 * as plain values that are rebuilt into a record, or from a tap in the list, which is then
 * reported back through the callbacks. Switching or closing a catalogue first has to get a running
 * tracking stopped, through the same guarded path as the start/stop button. Views learn of changes
 * through notifyListeners.
 */
#include "browser/deep_sky_panel_model.h"

#include "catalogues/dso_catalogue_entry.h"
#include "catalogues/messier_catalogue.h"
#include "catalogues/ngc_ic_families.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Starts this model's error lines in the log and names the panel to both guards.
const QString kDeepSkyPanelName = QStringLiteral("DSOView");
const QString kDeepSkyGoto = QStringLiteral("GoTo");

// Used only when the list has to be guessed from an NGC or IC name. The two asterisk codes go to
// the cluster list as well.
bool deepSkyIsCluster(const QString& type) {
    return type == QLatin1String("Cl") || type == QLatin1String("OCl") || type == QLatin1String("GCl") ||
           type == QLatin1String("*") || type == QLatin1String("**");
}

// The record's ra and dec written so that its constructor reads them back unchanged.
NgcIcFields deepSkyNgcIcFields(const QString& name, double ra, double dec, const QString& type,
                               std::optional<double> size, const char* fallbackType) {
    NgcIcFields f;
    f.constellation = QString();
    f.name = name;
    // The whole value goes into the first field, with zero minutes and seconds: 5.5 becomes
    // "5.5:00:00", so no rounding to sexagesimal takes place.
    f.raText = formatShortestDouble(ra) + QStringLiteral(":00:00");
    // Only the plus sign is added here, since a negative number brings its own: 41.25 gives
    // "+41.25:00:00" and -5.5 gives "-5.5:00:00".
    f.decText = (dec >= 0 ? QStringLiteral("+") : QString()) + formatShortestDouble(dec) + QStringLiteral(":00:00");
    // Only one size is known, so both axes get it; a missing size stays missing.
    f.majorAxis = size;
    f.minorAxis = size;
    f.type = type.isEmpty() ? QString::fromLatin1(fallbackType) : type;
    return f;
}

// The declination in degrees and decimal minutes, so the record keeps it at full precision.
QString deepSkyMessierDeclination(double dec) {
    // The sign is split off first, because an integer degree part of 0 would lose it: -0.5 gives a
    // = 0.5 and d = 0, written as "-0° 30'".
    const double a = std::abs(dec);
    const double d = std::floor(a);
    return (dec < 0 ? QStringLiteral("-") : QString()) + QString::number(int(d)) + QStringLiteral("\u00B0 ") +
           formatShortestDouble((a - d) * 60) + QStringLiteral("'");
}

// An empty type becomes "Unknown" and a missing size becomes 0. The right ascension stays in
// decimal hours, so 5.5 is written "5.5h 0m".
DeepSkyRecord deepSkyMessier(const QString& name, double ra, double dec, const QString& type,
                             std::optional<double> size) {
    return std::make_shared<const MessierCatalogue>(name, QString(), type.isEmpty() ? QStringLiteral("Unknown") : type,
                                                    formatShortestDouble(ra) + QStringLiteral("h 0m"),
                                                    deepSkyMessierDeclination(dec), size.value_or(0), 0);
}

} // namespace

DeepSkyPanelModel::DeepSkyPanelModel(Inputs inputs, Callbacks callbacks, ObjectPanelGuards guards, QObject* parent)
    : ChangeNotifier(parent), _inputs(std::move(inputs)), _callbacks(std::move(callbacks)),
      _guards(std::move(guards)), _loadingTimer(new Timer(this)) {
    _isDSOActive = _inputs.isTracking;
    connect(_loadingTimer, &Timer::timeout, this, [this] {
        // Stopping in the handler makes the timer fire once per start.
        _loadingTimer->stop();
        // stopLoading or a closed catalogue may already have ended the loading state, and then
        // there is nothing to redraw.
        if (!_isLoading) return;
        _isLoading = false;
        notifyListeners();
    });
    // After the first frame; shown at the next redraw.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The inputs are read when the queued call runs, so values set in the meantime count.
            // All three must be present, because the function called here dereferences them
            // unchecked.
            if (_inputs.dsoName && _inputs.dsoRA && _inputs.dsoDec) determineCatalogAndCreateObject();
        },
        Qt::QueuedConnection);
}

// ---- Catalogues ----

std::optional<DsoCatalogue> DeepSkyPanelModel::extraCatalogueAt(int index) {
    if (index < 6 || index > 17) return std::nullopt;
    // Relies on the enum values following caldwell without gaps and in button order: index 6 is
    // caldwell itself and index 17 is caldwell + 11.
    return DsoCatalogue(int(DsoCatalogue::caldwell) + index - 6);
}

// The inverse of extraCatalogueAt, valid only for caldwell and the eleven values after it.
int DeepSkyPanelModel::indexOfExtraCatalogue(DsoCatalogue catalogue) {
    return 6 + int(catalogue) - int(DsoCatalogue::caldwell);
}

std::optional<DsoCatalogue> DeepSkyPanelModel::extraCatalogueForName(const QString& name) {
    // Digits must follow the C directly up to the very end, so "C14" matches while "Cr 14" falls
    // through to the prefixes below.
    static const QRegularExpression caldwell(QStringLiteral("^C\\d+\\z"));
    if (caldwell.match(name).hasMatch()) return DsoCatalogue::caldwell;
    // The trailing space or hyphen is part of each match: "B 33" is found under "B ", while "Ben
    // 1" is not. Both spellings of the Sh2 prefix lead to the same catalogue.
    static const QList<std::pair<QString, DsoCatalogue>> prefixes = {
        {QStringLiteral("Ben "), DsoCatalogue::bennett},   {QStringLiteral("Dun "), DsoCatalogue::dunlop},
        {QStringLiteral("Gum "), DsoCatalogue::gum},       {QStringLiteral("Mel "), DsoCatalogue::melotte},
        {QStringLiteral("Cr "), DsoCatalogue::collinder},  {QStringLiteral("B "), DsoCatalogue::barnard},
        {QStringLiteral("HCG "), DsoCatalogue::hickson},   {QStringLiteral("Sh2-"), DsoCatalogue::sharpless},
        {QStringLiteral("Sh2 "), DsoCatalogue::sharpless}, {QStringLiteral("Hes "), DsoCatalogue::herschel},
        {QStringLiteral("Arp "), DsoCatalogue::arp},       {QStringLiteral("PGC "), DsoCatalogue::pgc},
    };
    for (const auto& [prefix, catalogue] : prefixes)
        if (name.startsWith(prefix)) return catalogue;
    return std::nullopt;
}

QString DeepSkyPanelModel::plainName(int index) {
    switch (index) {
    case 0: return QStringLiteral("Messier");
    case 1: return QStringLiteral("NGC Galaxy");
    case 2: return QStringLiteral("IC Galaxy");
    case 3: return QStringLiteral("NGC Nebula");
    case 4: return QStringLiteral("IC Nebula");
    case 5: return QStringLiteral("Star Cluster");
    default:
        // Index -1 and anything above 17 have no extra catalogue and get the general name "DSO".
        if (const auto catalogue = extraCatalogueAt(index)) return dsoCatalogueLabel(*catalogue);
        return QStringLiteral("DSO");
    }
}

QString DeepSkyPanelModel::buttonLabel(int index) {
    static const QStringList labels = {QStringLiteral("Cal"), QStringLiteral("Ben"), QStringLiteral("Dun"),
                                       QStringLiteral("Gum"), QStringLiteral("Mel"), QStringLiteral("Cr"),
                                       QStringLiteral("B"),   QStringLiteral("HCG"), QStringLiteral("Sh2"),
                                       QStringLiteral("Hes"), QStringLiteral("Arp"), QStringLiteral("PGC")};
    // The order must match extraCatalogueAt. With twelve labels, kCatalogueCount may not exceed
    // 18, or the lookup would run past the list. The first six indexes get an empty string.
    return index >= 6 && index < kCatalogueCount ? labels.at(index - 6) : QString();
}

// ---- The pane's values ----

void DeepSkyPanelModel::setInputs(Inputs inputs) {
    // The old inputs are kept so that the tracking flag can be compared below.
    const Inputs old = std::exchange(_inputs, std::move(inputs));
    // Only a changed flag overrides the local one, so an update of other values leaves the state
    // set by handleStartStop alone.
    if (_inputs.isTracking != old.isTracking) {
        _isDSOActive = _inputs.isTracking;
        notifyListeners();
    }
    if (!_inputs.dsoName || !_inputs.dsoRA || !_inputs.dsoDec) {
        // Without a selected record the index is left as it is, so a catalogue the user has opened
        // but not yet picked from stays open.
        if (_selectedObject) {
            _selectedObject.reset();
            _selectedCatalogIndex = -1;
            notifyListeners();
        }
        return;
    }
    determineCatalogAndCreateObject();
    notifyListeners();
}

// Rebuilds the selected record from the pane's values and sets the index to match. Name, ra and
// dec must be present; both callers check this. It does not notify, which is left to the caller.
void DeepSkyPanelModel::determineCatalogAndCreateObject() {
    const QString name = *_inputs.dsoName;
    const double ra = *_inputs.dsoRA;
    const double dec = *_inputs.dsoDec;
    // A missing type turns into an empty string, which the record helpers replace with their
    // fallback.
    const QString type = _inputs.dsoType.value_or(QString());
    const std::optional<double> size = _inputs.dsoSize;

    // Has to come before the test for a leading M below, which would otherwise take "Mel 25" for a
    // Messier object.
    if (const auto catalogue = extraCatalogueForName(name)) {
        DsoCatalogueEntry::Fields f;
        f.catalogue = *catalogue;
        f.id = name;
        f.type = DsoCatalogueEntry::typeLabelForCode(type);
        f.ra = ra;
        f.dec = dec;
        f.size = size;
        _selectedObject = std::make_shared<const DsoCatalogueEntry>(std::move(f));
        _selectedCatalogIndex = indexOfExtraCatalogue(*catalogue);
        return;
    }
    if (name.startsWith(QLatin1Char('M'))) {
        _selectedObject = deepSkyMessier(name, ra, dec, type, size);
        _selectedCatalogIndex = 0;
        return;
    }
    int index = _selectedCatalogIndex;
    // An open built-in list keeps its index, so an NGC object picked from the star cluster list
    // stays there. Otherwise name and type decide: "NGC 869" with "OCl" gives 5, "NGC 224" with
    // "G" gives 1, and "IC 434" with any other type gives 4.
    if (index < 0 || index > 5) {
        const bool cluster = deepSkyIsCluster(type);
        if (name.startsWith(QLatin1String("IC"))) index = cluster ? 5 : type == QLatin1String("G") ? 2 : 4;
        else if (name.startsWith(QLatin1String("NGC"))) index = cluster ? 5 : type == QLatin1String("G") ? 1 : 3;
        else index = 0;
    }
    switch (index) {
    case 0: _selectedObject = deepSkyMessier(name, ra, dec, type, size); break;
    case 1: _selectedObject = std::make_shared<const NGCGalaxy>(deepSkyNgcIcFields(name, ra, dec, type, size, "G")); break;
    case 2: _selectedObject = std::make_shared<const ICGalaxy>(deepSkyNgcIcFields(name, ra, dec, type, size, "G")); break;
    case 3: _selectedObject = std::make_shared<const NGCNebula>(deepSkyNgcIcFields(name, ra, dec, type, size, "N")); break;
    case 4: _selectedObject = std::make_shared<const ICNebula>(deepSkyNgcIcFields(name, ra, dec, type, size, "N")); break;
    default:
        _selectedObject = std::make_shared<const StarCluster>(deepSkyNgcIcFields(name, ra, dec, type, size, "Cl"));
        break;
    }
    _selectedCatalogIndex = index;
}

// ---- Buttons ----

bool DeepSkyPanelModel::stopTrackingForSwitch() {
    // Returns true when the caller may go on. As the flag is set past this point, the toggle in
    // handleStartStop can only mean a stop.
    if (!_isDSOActive) return true;
    handleStartStop();
    // A refused stop keeps the tracking, and with it the open catalogue.
    return !_isDSOActive;
}

void DeepSkyPanelModel::onCatalogueButtonPressed(int index) {
    // This also keeps a press with -1 from matching the "none open" index and counting as a close.
    if (index < 0 || index >= kCatalogueCount) return;
    const bool closing = index == _selectedCatalogIndex;
    // Only a change from one catalogue to another passes through the loading state; the first one
    // opened from the closed panel does not start it.
    if (_selectedCatalogIndex != -1 && !closing) {
        // Must run before the record is cleared, because handleStartStop does nothing without a
        // selected record.
        if (!stopTrackingForSwitch()) return;
        _selectedObject.reset();
        _isLoading = true;
        _loadingTimer->start(kLoadingMs);
    }
    if (closing && !stopTrackingForSwitch()) return;
    // With 0 open, pressing 2 opens 2, and pressing 2 again gives -1.
    _selectedCatalogIndex = closing ? -1 : index;
    if (_selectedCatalogIndex == -1) {
        _selectedObject.reset();
        _loadingTimer->stop();
        _isLoading = false;
    }
    notifyListeners();
}

// Ends the loading state before the timer does. Listeners are notified only if it was still on.
void DeepSkyPanelModel::stopLoading() {
    _loadingTimer->stop();
    if (!_isLoading) return;
    _isLoading = false;
    notifyListeners();
}

// The captured shared pointer keeps the record alive until the queued call runs.
void DeepSkyPanelModel::handleObjectSelected(DeepSkyRecord record) {
    // Never while the list is being built: after the current frame, if the panel is still there.
    QMetaObject::invokeMethod(this, [this, record] { applySelection(record); }, Qt::QueuedConnection);
}

void DeepSkyPanelModel::applySelection(DeepSkyRecord record) {
    // The selection is stored and shown before the callbacks run, so an exception in one of them
    // is logged but does not undo it.
    _selectedObject = record;
    notifyListeners();
    try {
        if (!record) {
            // Deselecting reports no object and clears the tracking values as well.
            if (_callbacks.onObjectSelected) _callbacks.onObjectSelected(TrackedObject::none, {});
            if (_callbacks.onTrackingChanged) _callbacks.onTrackingChanged(false, std::nullopt, std::nullopt, std::nullopt);
            addDebugMessage(QStringLiteral("Deselected DSO"));
            return;
        }
        const Selection values{record->recordName(), record->ra(), record->dec(), record->typeCode(),
                               record->angularSize()};
        if (_callbacks.onObjectSelected) _callbacks.onObjectSelected(TrackedObject::dso, values);
        // The first argument is false because a selection alone starts nothing; it only passes on
        // the target's name and position.
        if (_callbacks.onTrackingChanged) _callbacks.onTrackingChanged(false, values.dsoName, values.dsoRA, values.dsoDec);
    } catch (const std::exception& error) {
        addDebugMessage(kDeepSkyPanelName + QStringLiteral(": Error selecting an object: ") +
                        QString::fromUtf8(error.what()));
    }
}

// Toggles the tracking of the selected record; without one it does nothing. The flag as it stands
// on entry decides between start and stop.
void DeepSkyPanelModel::handleStartStop() {
    if (!_selectedObject) return;
    const bool start = !_isDSOActive;
    // A stop tells the device too, so it passes the same control check as a start.
    if (!ObjectPanelGuards::pass(_guards.requireSlewControl, kDeepSkyGoto, kDeepSkyPanelName)) return;
    // Asked only after the control check has passed; a refusal by either guard leaves all state
    // unchanged.
    if (!ObjectPanelGuards::pass(_guards.requireMountIdle, kDeepSkyGoto, kDeepSkyPanelName)) return;
    // This copy keeps the record alive and the values consistent even if a callback leads back
    // into setInputs, which can replace _selectedObject.
    const DeepSkyRecord record = _selectedObject;
    const Selection values{record->recordName(), record->ra(), record->dec(), record->typeCode(),
                           record->angularSize()};
    try {
        if (!start) {
            // The flag drops first, so listeners already see "Inactive" while onTrackingStopped
            // runs. The record is cleared only after that, and the pane is told last.
            _isDSOActive = false;
            notifyListeners();
            if (_callbacks.onTrackingStopped) _callbacks.onTrackingStopped();
            _selectedObject.reset();
            notifyListeners();
            if (_callbacks.onTrackingChanged) _callbacks.onTrackingChanged(false, std::nullopt, std::nullopt, std::nullopt);
            if (_callbacks.onObjectSelected) _callbacks.onObjectSelected(TrackedObject::none, {});
            return;
        }
        // The pane stores the values first, then decides; only an accepted start shows Tracking.
        if (_callbacks.onObjectSelected) _callbacks.onObjectSelected(TrackedObject::dso, values);
        // Without an onTrackingChanged handler nobody can accept, so the start counts as refused.
        const bool accepted =
            _callbacks.onTrackingChanged && _callbacks.onTrackingChanged(true, values.dsoName, values.dsoRA, values.dsoDec);
        if (!accepted) {
            // After a refusal the flag follows what the pane reports, which need not be false.
            _isDSOActive = _inputs.isTracking;
            notifyListeners();
            return;
        }
        if (_callbacks.onTrackingStarted) _callbacks.onTrackingStarted();
        _isDSOActive = true;
        notifyListeners();
    } catch (const std::exception& error) {
        addDebugMessage(kDeepSkyPanelName + QStringLiteral(": Error changing the tracking: ") +
                        QString::fromUtf8(error.what()));
    }
}

// ---- What the panel shows ----

QString DeepSkyPanelModel::catalogName() const {
    const int i = _selectedCatalogIndex;
    if (i < 0) return QStringLiteral("DSO");
    // May be null. The casts below then yield null too, so the lambda, which dereferences it, is
    // reached only with a record of the matching class; every other case ends at the plain name.
    const DeepSkyObject* o = _selectedObject.get();
    const auto prefixed = [&](const QString& prefix) { return prefix + QStringLiteral(": ") + o->recordName(); };
    switch (i) {
    case 0: if (dynamic_cast<const MessierCatalogue*>(o)) return prefixed(QStringLiteral("Messier")); break;
    case 1: if (dynamic_cast<const NGCGalaxy*>(o)) return prefixed(QStringLiteral("NGC Galaxy")); break;
    case 2: if (dynamic_cast<const ICGalaxy*>(o)) return prefixed(QStringLiteral("IC Galaxy")); break;
    case 3: if (dynamic_cast<const NGCNebula*>(o)) return prefixed(QStringLiteral("NGC Nebula")); break;
    case 4: if (dynamic_cast<const ICNebula*>(o)) return prefixed(QStringLiteral("IC Nebula")); break;
    case 5: if (dynamic_cast<const StarCluster*>(o)) return prefixed(QStringLiteral("Star Cluster")); break;
    default:
        if (dynamic_cast<const DsoCatalogueEntry*>(o)) return prefixed(plainName(i));
        break;
    }
    return plainName(i);
}

// With no catalogue open and no tracking this reads "DSO: Inactive".
QString DeepSkyPanelModel::headerText() const {
    return catalogName() + QStringLiteral(": ") + (_isDSOActive ? QStringLiteral("Tracking") : QStringLiteral("Inactive"));
}

// Empty exactly when openList has a list to show, so the panel displays either a text or a list.
// The missing catalogue is tested first, since a loading text needs a name.
std::optional<QString> DeepSkyPanelModel::contentText() const {
    if (_selectedCatalogIndex < 0) return QStringLiteral("Please select a catalogue from the left side");
    if (_isLoading) return QStringLiteral("Loading ") + catalogName() + QStringLiteral("...");
    return std::nullopt;
}

std::optional<std::pair<CatalogueListKind, std::optional<DsoCatalogue>>> DeepSkyPanelModel::openList() const {
    if (_selectedCatalogIndex < 0 || _isLoading) return std::nullopt;
    // Indexed directly by the catalogue index, so the order must stay that of plainName, 0 to 5.
    static const CatalogueListKind kinds[] = {CatalogueListKind::messier,   CatalogueListKind::ngcGalaxy,
                                              CatalogueListKind::icGalaxy,  CatalogueListKind::ngcNebula,
                                              CatalogueListKind::icNebula,  CatalogueListKind::starCluster};
    if (_selectedCatalogIndex <= 5) return std::pair(kinds[_selectedCatalogIndex], std::optional<DsoCatalogue>());
    // All the extra catalogues share one list kind; the second value tells them apart.
    return std::pair(CatalogueListKind::dsoCatalogue, extraCatalogueAt(_selectedCatalogIndex));
}

// Gives the open list a record to mark only if it belongs there, and null otherwise.
DeepSkyRecord DeepSkyPanelModel::selectedForOpenList() const {
    const DeepSkyObject* o = _selectedObject.get();
    if (!o) return {};
    bool fits = false;
    switch (_selectedCatalogIndex) {
    case 0: fits = dynamic_cast<const MessierCatalogue*>(o); break;
    case 1: fits = dynamic_cast<const NGCGalaxy*>(o); break;
    case 2: fits = dynamic_cast<const ICGalaxy*>(o); break;
    case 3: fits = dynamic_cast<const NGCNebula*>(o); break;
    case 4: fits = dynamic_cast<const ICNebula*>(o); break;
    case 5: fits = dynamic_cast<const StarCluster*>(o); break;
    default:
        // The class alone is not enough here, since every extra catalogue uses DsoCatalogueEntry;
        // the entry's own catalogue must also be the open one. With no catalogue open the left
        // side is empty and never equal.
        if (const auto* entry = dynamic_cast<const DsoCatalogueEntry*>(o))
            fits = extraCatalogueAt(_selectedCatalogIndex) == entry->catalogue();
        break;
    }
    return fits ? _selectedObject : DeepSkyRecord();
}
