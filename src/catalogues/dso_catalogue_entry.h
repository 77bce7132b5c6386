#pragma once

#include "catalogues/deep_sky_object.h"
#include "catalogues/dso_catalogue.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class MessierCatalogue;

// One deep-sky object of any catalogue: what search, lists, details, portraits and GoTo share.
class DsoCatalogueEntry : public DeepSkyObject {
public:
    // Every field; catalogue, id, type, ra and dec are required.
    struct Fields {
        DsoCatalogue catalogue = DsoCatalogue::messier;
        QString id;
        std::optional<QString> designation;
        std::optional<QString> name;
        QString type = QStringLiteral("Other");
        std::optional<QString> constellation;
        double ra = 0;   // hours
        double dec = 0;  // degrees
        std::optional<double> mag;
        std::optional<double> size;  // arc minutes
        std::optional<QString> remarks;
        std::optional<QString> messier;
    };

    explicit DsoCatalogueEntry(Fields fields) : _f(std::move(fields)) {}

    // One row of the deep-sky catalogue file; throws CatalogueError for a value of the wrong kind.
    static DsoCatalogueEntry fromJson(DsoCatalogue catalogue, const QJsonObject& map);
    static DsoCatalogueEntry fromMessier(const MessierCatalogue& messier);

    // "G" "Galaxy", "GC", "OC", "PN", "NB", "**"; any other code comes back unchanged.
    static QString typeLabelForCode(const QString& code);
    // Catalogue-id order: prefix as text, then the number as a number, then the rest as text.
    static int compareIds(const QString& a, const QString& b);

    DsoCatalogue catalogue() const { return _f.catalogue; }
    const QString& id() const { return _f.id; }
    const std::optional<QString>& designation() const { return _f.designation; }
    const std::optional<QString>& name() const { return _f.name; }
    const QString& type() const { return _f.type; }
    const std::optional<QString>& constellation() const { return _f.constellation; }
    const std::optional<double>& mag() const { return _f.mag; }
    const std::optional<double>& size() const { return _f.size; }
    const std::optional<QString>& remarks() const { return _f.remarks; }
    const std::optional<QString>& messier() const { return _f.messier; }
    // "assets/messier/<messier>.png" for objects with a Messier id.
    std::optional<QString> imageAsset() const;

    QString recordName() const override { return _f.id; }
    double ra() const override { return _f.ra; }
    double dec() const override { return _f.dec; }
    QString typeCode() const override;
    // The size, or 5 arc minutes when the catalogue gives none.
    double angularSize() const override { return _f.size.value_or(5.0); }

private:
    Fields _f;
};
