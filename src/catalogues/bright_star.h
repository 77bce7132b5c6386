#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>

// One star of the bright-star catalogue, as its file holds it. Built only by fromJson.
class BrightStar {
public:
    // Throws CatalogueError (after a debug-log line) when a value breaks the file's rules.
    static BrightStar fromJson(const QJsonObject& map);

    qint64 starId() const { return _starId; }
    std::optional<qint64> hip() const { return _hip; }
    std::optional<qint64> hd() const { return _hd; }
    std::optional<QString> hr() const { return _hr; }
    std::optional<QString> bayerFlamsteed() const { return _bayerFlamsteed; }
    std::optional<QString> properName() const { return _properName; }
    double ra() const { return _ra; }    // hours
    double dec() const { return _dec; }  // degrees
    std::optional<double> distance() const { return _distance; }  // light years
    double mag() const { return _mag; }

    // Chart label: proper name, designation, HR, HD, else the catalogue id.
    QString shortName() const;
    // List and search label: as shortName, with the Hipparcos number tried before the id.
    QString displayName() const;
    // "8.60 ly", "25 ly"; none when unknown or beyond 549 light years.
    std::optional<QString> formattedDistance() const;
    std::optional<QString> spectralType() const;
    QColor starColor() const;
    QString toString() const;

private:
    BrightStar() = default;
    std::optional<QString> designationName() const;

    qint64 _starId = 0;
    std::optional<qint64> _hip;
    std::optional<qint64> _hd;
    std::optional<QString> _hr;
    std::optional<QString> _bayerFlamsteed;
    std::optional<QString> _properName;
    double _ra = 0;
    double _dec = 0;
    std::optional<double> _distance;
    double _mag = 0;
    std::optional<QString> _spectrum;
};
