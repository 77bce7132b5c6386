#pragma once

#include "platform/change_notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BrightStar;
class DsoCatalogueEntry;
struct SmallBody;

// The portrait box of the ephemeris data card without its window: finds the named object in the
// catalogues, asks the portrait finder and holds the picture address, the Messier picture's asset
// path and whether a lookup runs. Only the newest reload may change what it holds.
class ObjectPortraitModel : public ChangeNotifier {
    Q_OBJECT
public:
    // The catalogue look-ups and the finder; the application's are the process-wide services.
    struct Services {
        std::function<QCoro::Task<std::optional<BrightStar>>(QString lowerName)> findStar;
        std::function<QCoro::Task<std::optional<DsoCatalogueEntry>>(QString compactName)> findDso;
        std::function<QCoro::Task<std::optional<QString>>(BrightStar)> starPortrait;
        std::function<QCoro::Task<std::optional<QString>>(DsoCatalogueEntry)> dsoPortrait;
        std::function<QCoro::Task<std::optional<QString>>(SmallBody)> smallBodyPortrait;
    };
    static Services appServices();

    explicit ObjectPortraitModel(Services services, QObject* parent = nullptr);

    // Reloads when the name or the kind changed, or on the first call.
    void setObject(const std::optional<QString>& name, const std::optional<QString>& kind);

    const std::optional<QString>& url() const { return _url; }
    const std::optional<QString>& assetPath() const { return _assetPath; }
    bool loading() const { return _loading; }

    // Lower case without white space, "_", "-" and ".".
    static QString compact(const QString& text);
    enum class Kind { star, asteroid, comet, deepSky };
    static Kind classify(const std::optional<QString>& kind);

private:
    QCoro::Task<> _reload(QString name, Kind kind, int generation);

    std::shared_ptr<Services> _services;
    bool _loaded = false;
    std::optional<QString> _name, _kind;
    std::optional<QString> _url, _assetPath;
    bool _loading = false;
    int _generation = 0;
};
