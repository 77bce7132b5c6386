/*
 * Translates the type codes of galaxies, nebulae and clusters into readable names. Each method has
 * its own fixed table and shares one lookup, which falls back to the code itself.
 */
#include "catalogues/ngc_ic_families.h"

#include <QHash>

namespace {
// Only the lookup key is upper-cased, so table keys must be upper case, and an unlisted code comes
// back in its original spelling.
QString describe(const QString& code, const QHash<QString, QString>& table, const QString& unchanged) {
    return table.value(code.toUpper(), unchanged);
}
} // namespace

QString NgcIcGalaxy::hubbleDescription() const {
    // Whole codes must match: "Sb" is looked up as "SB" and gives "Spiral", while "Sab" has no
    // entry and stays "Sab".
    static const QHash<QString, QString> table = {
        {QStringLiteral("E"), QStringLiteral("Elliptical")},     {QStringLiteral("S0"), QStringLiteral("Lenticular")},
        {QStringLiteral("SA"), QStringLiteral("Spiral")},        {QStringLiteral("SB"), QStringLiteral("Spiral")},
        {QStringLiteral("SC"), QStringLiteral("Spiral")},        {QStringLiteral("SBA"), QStringLiteral("Barred Spiral")},
        {QStringLiteral("SBB"), QStringLiteral("Barred Spiral")}, {QStringLiteral("SBC"), QStringLiteral("Barred Spiral")},
        {QStringLiteral("IRR"), QStringLiteral("Irregular")},
    };
    // A missing and an empty type are treated alike, and the check also guards the dereference
    // below.
    if (!_hubbleType || _hubbleType->isEmpty()) return QStringLiteral("Unknown");
    return describe(*_hubbleType, table, *_hubbleType);
}

QString NgcIcNebula::nebulaDescription() const {
    // The plain "N" that nebulae pass as their fallback type has no entry, so it is shown as "N".
    static const QHash<QString, QString> table = {
        {QStringLiteral("PN"), QStringLiteral("Planetary Nebula")},  {QStringLiteral("EMN"), QStringLiteral("Emission Nebula")},
        {QStringLiteral("RFN"), QStringLiteral("Reflection Nebula")}, {QStringLiteral("CL+N"), QStringLiteral("Cluster + Nebula")},
        {QStringLiteral("BN"), QStringLiteral("Bright Nebula")},     {QStringLiteral("DN"), QStringLiteral("Dark Nebula")},
        {QStringLiteral("SNR"), QStringLiteral("Supernova Remnant")},
    };
    if (type().isEmpty()) return QStringLiteral("Unknown");
    return describe(type(), table, type());
}

QString StarCluster::clusterDescription() const {
    // The fallback "Cl" is looked up as "CL" and reads "Cluster".
    static const QHash<QString, QString> table = {
        {QStringLiteral("OCL"), QStringLiteral("Open Cluster")}, {QStringLiteral("GCL"), QStringLiteral("Globular Cluster")},
        {QStringLiteral("*"), QStringLiteral("Single Star")},    {QStringLiteral("**"), QStringLiteral("Double Star")},
        {QStringLiteral("***"), QStringLiteral("Triple Star")},  {QStringLiteral("****"), QStringLiteral("Multiple Star")},
        {QStringLiteral("CL"), QStringLiteral("Cluster")},
    };
    if (type().isEmpty()) return QStringLiteral("Unknown");
    return describe(type(), table, type());
}
