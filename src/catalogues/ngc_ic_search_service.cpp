/*
 * Builds one in-memory index from the NGC and IC files and finds entries in it by catalogue or
 * Messier name. Creating the service starts the load, which fetches both texts, parses them as
 * background work and stores the merged list in the shared state. Each row is filtered and
 * normalised on its way to an entry. Lookups scan the stored list and find nothing until it is
 * there. If either file fails, the index becomes empty as a whole.
 */
#include "catalogues/ngc_ic_search_service.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "platform/debug_log.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"

#include <QHash>
#include <QRegularExpression>

namespace {
// Built once on first use and only read afterwards, so workers can share it. parseOpenNgcRow shows
// a code that is not listed here unchanged.
const QHash<QString, QString>& typeLabels() {
    static const QHash<QString, QString> labels = {
        {"G", "Galaxy"},           {"GPair", "Galaxy Pair"},           {"GTrpl", "Galaxy Triplet"},
        {"GGroup", "Galaxy Group"}, {"GCl", "Globular Cluster"},       {"OCl", "Open Cluster"},
        {"*Ass", "Stellar Association"}, {"Cl+N", "Cluster + Nebula"}, {"PN", "Planetary Nebula"},
        {"HII", "Emission Nebula"}, {"EmN", "Emission Nebula"},         {"RfN", "Reflection Nebula"},
        {"Neb", "Nebula"},         {"SNR", "Supernova Remnant"},       {"**", "Double Star"},
        {"*", "Star"},
    };
    return labels;
}

// Unlike the type labels this has no fallback: an abbreviation not listed leaves the entry's
// constellation unset. "Se1" and "Se2" both become Serpens.
const QHash<QString, QString>& constellationNames() {
    static const QHash<QString, QString> names = {
        {"And", "Andromeda"}, {"Ant", "Antlia"}, {"Aps", "Apus"}, {"Aqr", "Aquarius"}, {"Aql", "Aquila"},
        {"Ara", "Ara"}, {"Ari", "Aries"}, {"Aur", "Auriga"}, {"Boo", "Boötes"}, {"Cae", "Caelum"},
        {"Cam", "Camelopardalis"}, {"Cnc", "Cancer"}, {"CVn", "Canes Venatici"}, {"CMa", "Canis Major"},
        {"CMi", "Canis Minor"}, {"Cap", "Capricornus"}, {"Car", "Carina"}, {"Cas", "Cassiopeia"},
        {"Cen", "Centaurus"}, {"Cep", "Cepheus"}, {"Cet", "Cetus"}, {"Cha", "Chamaeleon"}, {"Cir", "Circinus"},
        {"Col", "Columba"}, {"Com", "Coma Berenices"}, {"CrA", "Corona Australis"}, {"CrB", "Corona Borealis"},
        {"Crv", "Corvus"}, {"Crt", "Crater"}, {"Cru", "Crux"}, {"Cyg", "Cygnus"}, {"Del", "Delphinus"},
        {"Dor", "Dorado"}, {"Dra", "Draco"}, {"Equ", "Equuleus"}, {"Eri", "Eridanus"}, {"For", "Fornax"},
        {"Gem", "Gemini"}, {"Gru", "Grus"}, {"Her", "Hercules"}, {"Hor", "Horologium"}, {"Hya", "Hydra"},
        {"Hyi", "Hydrus"}, {"Ind", "Indus"}, {"Lac", "Lacerta"}, {"Leo", "Leo"}, {"LMi", "Leo Minor"},
        {"Lep", "Lepus"}, {"Lib", "Libra"}, {"Lup", "Lupus"}, {"Lyn", "Lynx"}, {"Lyr", "Lyra"}, {"Men", "Mensa"},
        {"Mic", "Microscopium"}, {"Mon", "Monoceros"}, {"Mus", "Musca"}, {"Nor", "Norma"}, {"Oct", "Octans"},
        {"Oph", "Ophiuchus"}, {"Ori", "Orion"}, {"Pav", "Pavo"}, {"Peg", "Pegasus"}, {"Per", "Perseus"},
        {"Phe", "Phoenix"}, {"Pic", "Pictor"}, {"Psc", "Pisces"}, {"PsA", "Piscis Austrinus"}, {"Pup", "Puppis"},
        {"Pyx", "Pyxis"}, {"Ret", "Reticulum"}, {"Sge", "Sagitta"}, {"Sgr", "Sagittarius"}, {"Sco", "Scorpius"},
        {"Scl", "Sculptor"}, {"Sct", "Scutum"}, {"Ser", "Serpens"}, {"Se1", "Serpens"}, {"Se2", "Serpens"},
        {"Sex", "Sextans"}, {"Tau", "Taurus"}, {"Tel", "Telescopium"}, {"Tri", "Triangulum"},
        {"TrA", "Triangulum Australe"}, {"Tuc", "Tucana"}, {"UMa", "Ursa Major"}, {"UMi", "Ursa Minor"},
        {"Vel", "Vela"}, {"Vir", "Virgo"}, {"Vol", "Volans"}, {"Vul", "Vulpecula"},
    };
    return names;
}

// Captures the prefix, the number without its leading zeros and an optional single letter:
// "NGC0224A" gives "NGC", "224" and "A". For "NGC0000" one zero is left to the number. The closing
// \z, unlike $, does not accept a trailing line break, and longer suffixes do not match at all.
const QRegularExpression& _openNgcName() {
    // One per thread: catalogue files are decoded on workers.
    thread_local const QRegularExpression pattern(QStringLiteral("^(NGC|IC)\\s*0*(\\d+)([A-Za-z]?)\\z"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString textColumn(const QJsonObject& row, const QString& key) {
    return optionalJsonText(row, key).value_or(QString());
}

// Accepts a plain number as it is, or text with any count of ":" parts, each worth a sixtieth of
// the one before: "12:30" gives 12.5. There is no range check and no log line, unlike the parsers
// in NgcIcObject.
std::optional<double> _parseSexagesimal(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    // The sign is taken off first and applied to the sum at the end. Otherwise "-00:30:00" would
    // lose it with the zero degrees; this way 0 + 30/60 becomes -0.5.
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
    double result = 0;
    double factor = 1;
    for (const QString& part : text.split(QLatin1Char(':'))) {
        const auto number = parseDecimal(part);
        if (!number) return std::nullopt;
        result += *number / factor;
        factor *= 60;
    }
    return negative ? -result : result;
}

// Numeric text counts here, whereas numberOrAbsent in NgcIcObject takes JSON numbers only. Blank
// or unreadable text is treated as absent.
std::optional<double> _num(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString() && !value.toString().trimmed().isEmpty()) return parseDecimal(value.toString());
    return std::nullopt;
}

std::optional<QString> _messierId(const QJsonValue& value) {
    const auto number = _num(value);
    if (!number || *number <= 0) return std::nullopt;
    // A number past any integer (1e300) is as unreadable as a text that is no number.
    const std::optional<qint64> whole = wholeNumberPart(*number);
    if (!whole) return std::nullopt;
    // The number is printed afresh, so 31 and "031" both give "M31".
    return QStringLiteral("M") + QString::number(*whole);
}

// Used by both _compactId and compactEquals. They must drop the same characters, or a compacted
// name could no longer match its entry.
bool removedInCompaction(QChar c) {
    return c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Compares a text, compacted on the fly, with an already compacted name without building strings,
// so a lookup over the whole index stays well under a millisecond.
bool compactEquals(QStringView text, QStringView compacted) {
    qsizetype j = 0;
    for (QChar c : text) {
        if (removedInCompaction(c)) continue;
        // Only the text side is put in lower case, so the compacted name must already be. The size
        // test has to come first, as it guards the index.
        if (j >= compacted.size() || c.toLower() != compacted[j]) return false;
        ++j;
    }
    // Characters left over mean that the text is only a beginning of the wanted name: "NGC 22"
    // must not match "ngc224".
    return j == compacted.size();
}
} // namespace

// Gives the one spelling used for ids, so "ngc0224a" becomes "NGC 224A". A name outside the NGC/IC
// pattern gives none, and parseOpenNgcRow then drops the row.
std::optional<QString> formatOpenNgcId(const QString& name) {
    const QRegularExpressionMatch match = _openNgcName().match(name.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    QString digits = match.captured(2);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    return match.captured(1).toUpper() + QLatin1Char(' ') + digits + match.captured(3).toUpper();
}

std::optional<DsoCatalogueEntry> parseOpenNgcRow(const QJsonObject& row, DsoCatalogue catalogue) {
    // All text columns are read before the first return, so a column of the wrong kind throws even
    // in a row that would be skipped.
    const QString type = textColumn(row, QStringLiteral("Type")).trimmed();
    const QString name = textColumn(row, QStringLiteral("Name")).trimmed();
    const QString identifiers = textColumn(row, QStringLiteral("Identifiers")).trimmed();
    const QString constellation = textColumn(row, QStringLiteral("Const"));
    const QString commonNames = textColumn(row, QStringLiteral("Common names"));
    if (type == QLatin1String("Dup") || type == QLatin1String("NonEx")) return std::nullopt;
    const std::optional<QString> id = formatOpenNgcId(name);
    if (!id) return std::nullopt;
    const auto ra = _parseSexagesimal(row.value(QStringLiteral("RA")));
    const auto dec = _parseSexagesimal(row.value(QStringLiteral("Dec")));
    // A row without a readable position is dropped. NgcIcObject would keep it at 0, so the index
    // can hold fewer objects than the family lists.
    if (!ra || !dec) return std::nullopt;

    QStringList names;
    for (const QString& piece : commonNames.split(QLatin1Char(','))) {
        if (!piece.trimmed().isEmpty()) names.append(piece.trimmed());
    }
    DsoCatalogueEntry::Fields f;
    f.catalogue = catalogue;
    f.id = *id;
    f.designation = identifiers.isEmpty() ? name : identifiers;
    // The first common name becomes the name and the rest become remarks: "A, B,, C" gives "A" and
    // "B, C", as blank pieces were left out above.
    if (!names.isEmpty()) f.name = names.first();
    f.type = type.isEmpty() ? QStringLiteral("Other") : typeLabels().value(type, type);
    if (auto full = constellationNames().constFind(constellation); full != constellationNames().constEnd())
        f.constellation = *full;
    f.ra = *ra;
    f.dec = *dec;
    f.mag = _num(row.value(QStringLiteral("V-Mag")));
    // B stands in when V is missing or unreadable; the entry does not record which one was used.
    if (!f.mag) f.mag = _num(row.value(QStringLiteral("B-Mag")));
    // The major axis alone, so an object of 8 by 2 has size 8 here but 4 in NgcIcObject.
    f.size = _num(row.value(QStringLiteral("MajAx")));
    if (names.size() >= 2) f.remarks = names.mid(1).join(QStringLiteral(", "));
    f.messier = _messierId(row.value(QStringLiteral("M")));
    return DsoCatalogueEntry(std::move(f));
}

QList<DsoCatalogueEntry> parseOpenNgcCatalog(const QString& text, DsoCatalogue catalogue) {
    QList<DsoCatalogueEntry> entries;
    const QList<QJsonObject> rows = catalogueObjects(catalogueRootArray(decodeCatalogueJson(text)));
    entries.reserve(rows.size());
    for (const QJsonObject& row : rows) {
        // Skipped rows return none, but an exception is not caught here: one faulty column ends
        // the parsing of the whole file.
        if (auto entry = parseOpenNgcRow(row, catalogue)) entries.append(std::move(*entry));
    }
    return entries;
}

NgcIcSearchService& NgcIcSearchService::instance() {
    auto& slot = processWideSlot<NgcIcSearchService>();
    if (!slot) slot.reset(new NgcIcSearchService());
    return *slot;
}

// Destroys the instance, so references to it become invalid. The next instance() call builds a new
// one, which starts a new load.
void NgcIcSearchService::resetForTests() { processWideSlot<NgcIcSearchService>().reset(); }

NgcIcSearchService::NgcIcSearchService() : _state(std::make_shared<State>()) {
    // The state has to exist before this line, since the load gets its own share of it and writes
    // the result there.
    _state->pending = catalogueLoad(_state, &_load, false);
}

QCoro::Task<NgcIcIndex> NgcIcSearchService::load() { return keptOrLoading(_state, &State::entries); }

QCoro::Task<NgcIcIndex> NgcIcSearchService::_load(std::shared_ptr<State> state) {
    try {
        const QString ngcTextFile = QStringLiteral("ngc_objects.json");
        const QString ngcText = co_await WebCatalogLoader::loadJson(ngcTextFile);
        const QString icTextFile = QStringLiteral("ic_objects.json");
        const QString icText = co_await WebCatalogLoader::loadJson(icTextFile);
        auto building = [ngcText, icText] {
            // NGC entries come before IC entries, and findByName returns the first match in this
            // order.
            QList<DsoCatalogueEntry> entries = parseOpenNgcCatalog(ngcText, DsoCatalogue::ngc);
            entries.append(parseOpenNgcCatalog(icText, DsoCatalogue::ic));
            return entries;
        };
        QCoro::Task working = runCatalogueWork(std::move(building));
        state->entries = std::make_shared<const QList<DsoCatalogueEntry>>(co_await std::move(working));
        addDebugMessage(QStringLiteral("NgcIcSearchService: indexed %1 NGC/IC objects").arg(state->entries->size()));
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        logCatalogueFailure(QStringLiteral("NgcIcSearchService"),
                            QStringLiteral("Error loading NGC/IC search index: ") + error.message,
                            QStringLiteral("Stack trace: ") + error.trace);
        // An empty list instead of null marks the load as finished without data. Callers of load()
        // can tell this from a filled index by its size, and there is no lastError here.
        state->entries = std::make_shared<const QList<DsoCatalogueEntry>>();
    }
    co_return std::as_const(state->entries);
}

// Brings typed names to the form that compactEquals expects: "NGC 224", "ngc-224" and "N.G.C. 224"
// all become "ngc224".
QString NgcIcSearchService::_compactId(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (!removedInCompaction(c)) out.append(c.toLower());
    }
    return out;
}

std::optional<DsoCatalogueEntry> NgcIcSearchService::findByName(const QString& name) const {
    const QString wanted = _compactId(name);
    // Input made only of spaces or punctuation compacts to nothing and finds nothing. A null list
    // means that the load has not finished; the lookup does not wait for it.
    if (wanted.isEmpty() || !_state->entries) return std::nullopt;
    for (const DsoCatalogueEntry& entry : *_state->entries) {
        if (compactEquals(entry.id(), wanted)) return entry;
        // Lets "m 31" find the entry whose Messier id is "M31", whatever its own NGC or IC number
        // is.
        if (entry.messier() && compactEquals(*entry.messier(), wanted)) return entry;
    }
    return std::nullopt;
}
