#pragma once

#include "catalogues/ngc_ic_object.h"

// The five kinds of NGC/IC object the deep-sky panel lists. They share NgcIcObject's shape and
// differ in their log name, their type fallback and their readable kind.

// Galaxies keep their Hubble type.
class NgcIcGalaxy : public NgcIcObject {
public:
    const std::optional<QString>& hubbleType() const { return _hubbleType; }
    // "Elliptical", "Spiral", "Barred Spiral", ...; "Unknown" without a Hubble type.
    QString hubbleDescription() const;

protected:
    NgcIcGalaxy(const char* className, const NgcIcFields& fields)
        : NgcIcObject(className, "G", fields), _hubbleType(fields.hubbleType) {}

private:
    std::optional<QString> _hubbleType;
};

class NGCGalaxy : public NgcIcGalaxy {
public:
    explicit NGCGalaxy(const NgcIcFields& fields) : NgcIcGalaxy("NGCGalaxy", fields) {}
    static NGCGalaxy fromJson(const QJsonObject& row) { return NGCGalaxy(fieldsFromJson(row, "G")); }
};

class ICGalaxy : public NgcIcGalaxy {
public:
    explicit ICGalaxy(const NgcIcFields& fields) : NgcIcGalaxy("ICGalaxy", fields) {}
    static ICGalaxy fromJson(const QJsonObject& row) { return ICGalaxy(fieldsFromJson(row, "G")); }
};

class NgcIcNebula : public NgcIcObject {
public:
    // "Planetary Nebula", "Dark Nebula", ...; other types unchanged, "Unknown" when empty.
    QString nebulaDescription() const;

protected:
    NgcIcNebula(const char* className, const NgcIcFields& fields) : NgcIcObject(className, "N", fields) {}
};

class NGCNebula : public NgcIcNebula {
public:
    explicit NGCNebula(const NgcIcFields& fields) : NgcIcNebula("NGCNebula", fields) {}
    static NGCNebula fromJson(const QJsonObject& row) { return NGCNebula(fieldsFromJson(row, "N")); }
};

class ICNebula : public NgcIcNebula {
public:
    explicit ICNebula(const NgcIcFields& fields) : NgcIcNebula("ICNebula", fields) {}
    static ICNebula fromJson(const QJsonObject& row) { return ICNebula(fieldsFromJson(row, "N")); }
};

// Star clusters, stars and associations of both catalogues.
class StarCluster : public NgcIcObject {
public:
    explicit StarCluster(const NgcIcFields& fields) : NgcIcObject("StarCluster", "Cl", fields) {}
    static StarCluster fromJson(const QJsonObject& row) { return StarCluster(fieldsFromJson(row, "Cl")); }
    // "Open Cluster", "Double Star", ...; other types unchanged, "Unknown" when empty.
    QString clusterDescription() const;
};
