#pragma once

#include "catalogues/deep_sky_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The values a NGC/IC family record is built from, as OpenNGC stores them.
struct NgcIcFields {
    QString constellation;
    QString decText = QStringLiteral("+00:00:00");
    std::optional<double> majorAxis;  // arc minutes
    std::optional<double> minorAxis;  // arc minutes
    QString name = QStringLiteral("Unknown");
    QString raText = QStringLiteral("00:00:00");
    QString type;
    std::optional<double> bMagnitude;
    std::optional<double> vMagnitude;
    std::optional<double> jMagnitude;
    std::optional<double> hMagnitude;
    std::optional<double> kMagnitude;
    std::optional<QString> hubbleType;  // kept by the galaxy classes only
};

// The shape the five NGC/IC family records share: OpenNGC texts as stored, positions parsed once.
// The family decides its log name, its type fallback and whether it keeps a Hubble type.
class NgcIcObject : public DeepSkyObject {
public:
    const QString& name() const { return _name; }
    const QString& type() const { return _type; }
    const QString& raText() const { return _raText; }
    const QString& decText() const { return _decText; }
    const QString& constellation() const { return _constellation; }
    std::optional<double> bMagnitude() const { return _bMagnitude; }
    std::optional<double> vMagnitude() const { return _vMagnitude; }
    std::optional<double> jMagnitude() const { return _jMagnitude; }
    std::optional<double> hMagnitude() const { return _hMagnitude; }
    std::optional<double> kMagnitude() const { return _kMagnitude; }

    // "5.9'", or "Unknown" without a size.
    QString getFormattedAngularSize() const;
    QString toString() const;

    QString recordName() const override { return _name; }
    double ra() const override { return _ra; }
    double dec() const override { return _dec; }
    QString typeCode() const override { return _type.isEmpty() ? QString::fromLatin1(_fallbackType) : _type; }
    double angularSize() const override { return _angularSize; }

    // Position texts "hh:mm:ss" and "±dd:mm:ss"; an unreadable one logs under className and reads 0.
    static double parseRA(const char* className, const QString& text);
    static double parseDec(const char* className, const QString& text);

protected:
    NgcIcObject(const char* className, const char* fallbackType, const NgcIcFields& fields);
    // The row's values; throws CatalogueError for a text key that holds another kind of value.
    static NgcIcFields fieldsFromJson(const QJsonObject& row, const char* defaultType);

private:
    const char* _className;
    const char* _fallbackType;
    QString _name;
    QString _type;
    QString _raText;
    QString _decText;
    QString _constellation;
    std::optional<double> _bMagnitude;
    std::optional<double> _vMagnitude;
    std::optional<double> _jMagnitude;
    std::optional<double> _hMagnitude;
    std::optional<double> _kMagnitude;
    double _ra;
    double _dec;
    double _angularSize;
};
