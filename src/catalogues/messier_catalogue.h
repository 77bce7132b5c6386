#pragma once

#include "catalogues/deep_sky_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One Messier object as the Messier file holds it, with its coordinates parsed.
class MessierCatalogue : public DeepSkyObject {
public:
    MessierCatalogue(QString name, QString constellation, QString objectClass, QString rightAscension,
                     QString declination, double angularSize, double magnitude,
                     std::optional<qint64> ngc = std::nullopt, std::optional<QString> remarks = std::nullopt,
                     std::optional<QString> commonName = std::nullopt);

    // Throws CatalogueError for a missing or mistyped value; bad coordinates only log and read 0.
    static MessierCatalogue fromJson(const QJsonObject& map);

    const QString& name() const { return _name; }
    std::optional<qint64> ngc() const { return _ngc; }
    const QString& constellation() const { return _constellation; }
    const QString& objectClass() const { return _objectClass; }
    const QString& rightAscension() const { return _rightAscension; }
    const QString& declination() const { return _declination; }
    double magnitude() const { return _magnitude; }
    const std::optional<QString>& remarks() const { return _remarks; }
    const std::optional<QString>& commonName() const { return _commonName; }

    // The label of typeCode, or the class text for codes without one.
    QString objectType() const;
    QString getFormattedAngularSize() const;
    QString toString() const;

    QString recordName() const override { return _name; }
    double ra() const override { return _ra; }
    double dec() const override { return _dec; }
    QString typeCode() const override { return _typeCode; }
    double angularSize() const override { return _angularSize; }

    // The catalogue's "12h 30.8m" and "+12° 23'" texts in hours and degrees; a text it cannot read
    // or out of range logs and gives 0.
    static double parseRA(const QString& text);
    static double parseDec(const QString& text);

private:
    static QString _normalizeType(const QString& objectClass);
    QString _name;
    std::optional<qint64> _ngc;
    QString _constellation;
    QString _objectClass;
    QString _typeCode;
    QString _rightAscension;
    QString _declination;
    double _magnitude;
    double _angularSize;
    std::optional<QString> _remarks;
    std::optional<QString> _commonName;
    double _ra;
    double _dec;
};
