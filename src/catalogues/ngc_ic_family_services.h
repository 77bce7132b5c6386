#pragma once

#include "catalogues/ngc_ic_families.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

template <typename Record>
using NgcIcRecords = std::shared_ptr<const QList<Record>>;

// Process-wide galaxy loader of one catalogue file; first use starts the load. A call while a
// load runs gets nothing at once (isLoading tells it from a failure).
template <typename Galaxy>
class GalaxyDataService {
public:
    bool isLoading() const { return _state->isLoading; }
    const std::optional<QString>& lastError() const { return _state->lastError; }
    NgcIcRecords<Galaxy> galaxies() const { return _state->list; }

    // The galaxies (type "G") of a file's text in file order; throws CatalogueError. Touches no
    // service.
    static QList<Galaxy> decode(const QString& text);

protected:
    struct State {
        NgcIcRecords<Galaxy> list;
        bool isLoading = false;
        std::optional<QString> lastError;
    };
    GalaxyDataService(const char* serviceName, const char* fileName, const char* catalogueName)
        : _serviceName(serviceName), _fileName(fileName), _catalogueName(catalogueName) {}
    QCoro::Task<NgcIcRecords<Galaxy>> loadGalaxies();

private:
    static QCoro::Task<NgcIcRecords<Galaxy>> _load(std::shared_ptr<State> state, QString serviceName,
                                                   QString fileName, QString catalogueName);

    const char* _serviceName;
    const char* _fileName;
    const char* _catalogueName;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class NGCGalaxyDataService : public GalaxyDataService<NGCGalaxy> {
public:
    static NGCGalaxyDataService& instance();
    // The galaxies of "ngc_objects.json" in file order, or null. Never throws.
    QCoro::Task<NgcIcRecords<NGCGalaxy>> loadNGCGalaxyData() { return loadGalaxies(); }
    static void resetForTests();

private:
    NGCGalaxyDataService() : GalaxyDataService("NGCGalaxyDataService", "ngc_objects.json", "NGC") {}
};

class ICGalaxyDataService : public GalaxyDataService<ICGalaxy> {
public:
    static ICGalaxyDataService& instance();
    // The galaxies of "ic_objects.json" in file order, or null. Never throws.
    QCoro::Task<NgcIcRecords<ICGalaxy>> loadICGalaxyData() { return loadGalaxies(); }
    static void resetForTests();

private:
    ICGalaxyDataService() : GalaxyDataService("ICGalaxyDataService", "ic_objects.json", "IC") {}
};

// A nebula list of one catalogue file, owned by the list view that made the loader. Rows that
// fail conversion are logged and dropped. Two loads at once both run; the last to end stays.
template <typename Nebula>
class NebulaDataService {
public:
    const std::optional<QString>& lastError() const { return _state->lastError; }

    // The nebulae (a type holding "N") of a file's text, sorted by name; a row that fails
    // conversion is logged under serviceName and dropped. Throws CatalogueError for a file it
    // cannot read. Touches no service.
    static QList<Nebula> decode(const QString& text, const QString& serviceName);

protected:
    struct State {
        NgcIcRecords<Nebula> list;
        std::optional<QString> lastError;
    };
    NebulaDataService(const char* serviceName, const char* fileName, const char* catalogueName,
                      const char* loadedText)
        : _serviceName(serviceName), _fileName(fileName), _catalogueName(catalogueName), _loadedText(loadedText) {}
    QCoro::Task<NgcIcRecords<Nebula>> loadNebulae();

private:
    const char* _serviceName;
    const char* _fileName;
    const char* _catalogueName;
    const char* _loadedText;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class NGCNebulaDataService : public NebulaDataService<NGCNebula> {
public:
    NGCNebulaDataService() : NebulaDataService("NGCNebulaDataService", "ngc_objects.json", "NGC", "nebula objects") {}
    // Sorted by name, or null after a failure. Never throws.
    QCoro::Task<NgcIcRecords<NGCNebula>> loadNGCNebulaData() { return loadNebulae(); }
};

class ICNebulaDataService : public NebulaDataService<ICNebula> {
public:
    ICNebulaDataService() : NebulaDataService("ICNebulaDataService", "ic_objects.json", "IC", "IC nebula objects") {}
    QCoro::Task<NgcIcRecords<ICNebula>> loadICNebulaData() { return loadNebulae(); }
};

// The clusters, stars and associations of both files, owned by the list view that made it. A
// file that cannot be read is logged and skipped; the other still counts.
class StarClusterDataService {
public:
    // Sorted by name, or null after a failure. Never throws.
    QCoro::Task<NgcIcRecords<StarCluster>> loadStarClusterData();
    const std::optional<QString>& lastError() const { return _state->lastError; }

    // The clusters, stars and associations of one file's text (catalogueName "NGC" or "IC"), in
    // file order; a row that fails conversion is logged and dropped. Throws CatalogueError for a
    // file it cannot read. Touches no service.
    static QList<StarCluster> decodeFile(const QString& text, const QString& catalogueName);

private:
    struct State {
        NgcIcRecords<StarCluster> list;
        std::optional<QString> lastError;
    };
    static QCoro::Task<NgcIcRecords<StarCluster>> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state = std::make_shared<State>();
};
