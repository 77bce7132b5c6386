/*
 * Turns an object's name and kind into a portrait address and an asset path. setObject clears the
 * old answer, tells the listeners and starts a coroutine, which finds the star or deep-sky entry
 * in the catalogues, awaits its portrait and tells the listeners again. A generation number shared
 * by the two decides whose result is stored, so overlapping look-ups may end in any order. The
 * look-ups come in as a bundle of functions, which appServices binds to the process-wide
 * catalogues and the portrait finder.
 */
#include "browser/object_portrait_model.h"

#include "browser/object_portrait_finder.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "models/small_body.h"
#include "platform/async.h"

#include <QRegularExpression>

// The bundle sits behind a shared pointer so that a running look-up can hold its own reference and
// still call the functions if the model is destroyed meanwhile.
ObjectPortraitModel::ObjectPortraitModel(Services services, QObject* parent)
    : ChangeNotifier(parent), _services(std::make_shared<Services>(std::move(services))) {}

// Both sides of a deep-sky comparison go through here: "NGC 7000", "ngc-7000" and "NGC_7000" all
// become "ngc7000".
QString ObjectPortraitModel::compact(const QString& text) {
    QString out;
    for (QChar c : text.toLower()) {
        if (c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')) continue;
        out.append(c);
    }
    return out;
}

// A missing or unknown kind counts as deep sky. Case is ignored, surrounding blanks are not.
ObjectPortraitModel::Kind ObjectPortraitModel::classify(const std::optional<QString>& kind) {
    const QString k = kind.value_or(QString()).toLower();
    if (k == QLatin1String("star")) return Kind::star;
    if (k == QLatin1String("asteroid")) return Kind::asteroid;
    if (k == QLatin1String("comet")) return Kind::comet;
    return Kind::deepSky;
}

void ObjectPortraitModel::setObject(const std::optional<QString>& name, const std::optional<QString>& kind) {
    // _loaded lets the first call through even when name and kind are both none, which equals the
    // initial members.
    if (_loaded && name == _name && kind == _kind) return;
    _loaded = true;
    _name = name;
    _kind = kind;
    const QString trimmed = name.value_or(QString()).trimmed();
    // Raised for a blank name too, so that a look-up still running for the former object cannot
    // fill the emptied box.
    const int generation = ++_generation;
    _url.reset();
    _assetPath.reset();
    _loading = !trimmed.isEmpty();
    notifyListeners();
    if (!trimmed.isEmpty()) _reload(trimmed, classify(kind), generation);
}

QCoro::Task<> ObjectPortraitModel::_reload(QString name, Kind kind, int generation) {
    AliveGuard alive(this);
    std::shared_ptr<Services> services = _services;
    std::optional<QString> url, asset;
    try {
        // Small bodies need no catalogue: the name stands in for the id as well.
        if (kind == Kind::asteroid || kind == Kind::comet) {
            SmallBody body;
            body.id = name;
            body.name = name;
            body.kind = kind == Kind::comet ? QStringLiteral("comet") : QStringLiteral("asteroid");
            url = co_await services->smallBodyPortrait(body);
        } else if (kind == Kind::star) {
            const QString lowerName = name.toLower();
            const std::optional<BrightStar> star = co_await services->findStar(lowerName);
            if (star) url = co_await services->starPortrait(*star);
        } else {
            const QString compacted = compact(name);
            // A name such as "- -" compacts to nothing and would equal any entry whose own text
            // does the same.
            if (!compacted.isEmpty()) {
                const std::optional<DsoCatalogueEntry> entry = co_await services->findDso(compacted);
                if (entry) {
                    // Taken before the portrait is awaited, so the asset path survives when that
                    // look-up throws.
                    asset = entry->imageAsset();
                    url = co_await services->dsoPortrait(*entry);
                }
            }
        }
    } catch (...) {
        // A failed look-up leaves the box with whatever it found so far.
    }
    // The guard is tested first because _generation is a member and may be gone after an await. An
    // outdated run also leaves _loading alone, since it now belongs to the newer call.
    if (!alive || generation != _generation) co_return;
    _url = url;
    _assetPath = asset;
    _loading = false;
    notifyListeners();
}

namespace {

QCoro::Task<std::optional<BrightStar>> objectPortraitFindStar(QString lowerName) {
    BrightStarList stars = BrightStarDataService::instance().brightStars();
    if (!stars) stars = co_await BrightStarDataService::instance().loadBrightStars();
    if (!stars) co_return std::nullopt;
    for (const BrightStar& star : *stars) {
        // The first match in list order wins. An absent name reads as empty and so cannot match,
        // as setObject starts no look-up for a blank name.
        if (star.displayName().toLower() == lowerName || star.properName().value_or(QString()).toLower() == lowerName ||
            star.bayerFlamsteed().value_or(QString()).toLower() == lowerName) {
            const BrightStar found = star;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<DsoCatalogueEntry>> objectPortraitFindDso(QString compactName) {
    MessierList messier = MessierDataService::instance().messierObjects();
    if (!messier) messier = co_await MessierDataService::instance().loadMessierData();
    if (messier) {
        // Messier objects are tried first, and a hit returns without loading the other catalogues.
        for (const MessierCatalogue& object : *messier) {
            if (ObjectPortraitModel::compact(object.name()) == compactName ||
                (object.commonName() && ObjectPortraitModel::compact(*object.commonName()) == compactName)) {
                const DsoCatalogueEntry entry = DsoCatalogueEntry::fromMessier(object);
                co_return entry;
            }
        }
    }
    const DsoCatalogueMap catalogues = co_await DsoCatalogueDataService::instance().loadCatalogues();
    if (!catalogues) co_return std::nullopt;
    for (const auto& [catalogue, entries] : catalogues->groups) {
        for (const DsoCatalogueEntry& entry : entries) {
            // A designation is compared whole: "NGC 7000, LBN 373" compacts to "ngc7000,lbn373"
            // and is not found by "ngc7000".
            if (ObjectPortraitModel::compact(entry.id()) == compactName ||
                (entry.name() && ObjectPortraitModel::compact(*entry.name()) == compactName) ||
                (entry.designation() && ObjectPortraitModel::compact(*entry.designation()) == compactName)) {
                const DsoCatalogueEntry found = entry;
                co_return found;
            }
        }
    }
    co_return std::nullopt;
}

} // namespace

ObjectPortraitModel::Services ObjectPortraitModel::appServices() {
    Services services;
    services.findStar = objectPortraitFindStar;
    services.findDso = objectPortraitFindDso;
    services.starPortrait = [](BrightStar star) { return WikipediaPortrait::instance().forStar(std::move(star)); };
    services.dsoPortrait = [](DsoCatalogueEntry entry) { return WikipediaPortrait::instance().forDso(std::move(entry)); };
    services.smallBodyPortrait = [](SmallBody body) { return WikipediaPortrait::instance().forSmallBody(std::move(body)); };
    return services;
}
