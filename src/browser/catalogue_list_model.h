#pragma once

#include "catalogues/deep_sky_object.h"
#include "catalogues/dso_catalogue.h"
#include "platform/change_notifier.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ICNebulaDataService;
class NGCNebulaDataService;
class StarClusterDataService;

// The seven kinds of catalogue list, one per kind of deep-sky record.
enum class CatalogueListKind { dsoCatalogue, messier, ngcGalaxy, icGalaxy, ngcNebula, icNebula, starCluster };

// A deep-sky record of any kind, shared between a list and the panel that selected it.
using DeepSkyRecord = std::shared_ptr<const DeepSkyObject>;

// One row's texts.
struct CatalogueListRow {
    QString title;
    QString subtitle;
    QString info;
    QString ra;
    QString dec;
};

// One catalogue's list without its window: the load with its loading, empty and failed states, the
// rows' texts, the check mark of the selected object and taps. Heavy work (sorting, decoding) runs
// on a catalogue worker; rows are formatted only when asked for.
class CatalogueListModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class State { loading, listed, empty, failed };
    // Gets the tapped record, or null for a tap on the selected one.
    using SelectionHandler = std::function<void(DeepSkyRecord)>;

    // catalogue is used by the dsoCatalogue kind only.
    CatalogueListModel(CatalogueListKind kind, std::optional<DsoCatalogue> catalogue, SelectionHandler onObjectSelected,
                       DeepSkyRecord selectedObject, std::function<void()> onLoaded, QObject* parent = nullptr);
    ~CatalogueListModel() override;

    CatalogueListKind kind() const { return _kind; }
    std::optional<DsoCatalogue> catalogue() const { return _catalogue; }
    // The list's own name in logs ("MessierObject") and the key of its kept scroll offset.
    QString viewName() const;
    QString identity() const;

    // Starts a load (on first show and on Retry).
    void load();
    bool hasLoaded() const { return _loadStarted; }
    State state() const;
    const std::optional<QString>& failureText() const { return _failureText; }
    QString emptyText() const;
    // The loading state's texts below the progress indicator (none for the first two kinds).
    QStringList loadingTexts() const;

    int count() const { return int(_records.size()); }
    const DeepSkyRecord& record(int index) const { return _records.at(index); }
    CatalogueListRow row(int index) const;
    bool isSelected(int index) const;
    void setSelectedObject(DeepSkyRecord selected);
    const DeepSkyRecord& selectedObject() const { return _selectedObject; }

    void handleTap(int index);

    static QString formatRA(double hours);
    static QString formatDec(double degrees);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<std::optional<QList<DeepSkyRecord>>> fetch();
    bool hasTapGuard() const;
    QString fixedFailureText() const;
    QString loadErrorLine() const;

    CatalogueListKind _kind;
    std::optional<DsoCatalogue> _catalogue;
    SelectionHandler _onObjectSelected;
    DeepSkyRecord _selectedObject;
    std::function<void()> _onLoaded;
    QList<DeepSkyRecord> _records;
    bool _loading = true;
    bool _loadStarted = false;
    std::optional<QString> _failureText;
    bool _tapGuard = false;
    // The nebula and cluster loaders belong to the list that made them.
    std::unique_ptr<NGCNebulaDataService> _ngcNebulae;
    std::unique_ptr<ICNebulaDataService> _icNebulae;
    std::unique_ptr<StarClusterDataService> _clusters;
};
