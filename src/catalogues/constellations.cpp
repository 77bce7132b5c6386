/*
 * Holds the constellation table and matches stars to it by the end of their designation.
 * isConstellationMember tests one star against one abbreviation; brightestStarPerConstellation
 * covers the whole table with one hash lookup per star. Both apply the same magnitude limit,
 * trimming and disregard of case, so a change to one of these rules belongs in both functions.
 */
#include "catalogues/constellations.h"

#include <QHash>

const std::array<ConstellationAbbreviation, 88>& constellationAbbreviations() {
    // The views point at string literals, which live as long as the program. Row order matters:
    // brightestStarPerConstellation returns its results in it.
    static const std::array<ConstellationAbbreviation, 88> table{{
        {u"Andromeda", u"And"},       {u"Antlia", u"Ant"},
        {u"Apus", u"Aps"},            {u"Aquarius", u"Aqr"},
        {u"Aquila", u"Aql"},          {u"Ara", u"Ara"},
        {u"Aries", u"Ari"},           {u"Auriga", u"Aur"},
        {u"Boötes", u"Boo"},          {u"Caelum", u"Cae"},
        {u"Camelopardalis", u"Cam"},  {u"Cancer", u"Cnc"},
        {u"Canes Venatici", u"CVn"},  {u"Canis Major", u"CMa"},
        {u"Canis Minor", u"CMi"},     {u"Capricornus", u"Cap"},
        {u"Carina", u"Car"},          {u"Cassiopeia", u"Cas"},
        {u"Centaurus", u"Cen"},       {u"Cepheus", u"Cep"},
        {u"Cetus", u"Cet"},           {u"Chamaeleon", u"Cha"},
        {u"Circinus", u"Cir"},        {u"Columba", u"Col"},
        {u"Coma Berenices", u"Com"},  {u"Corona Australis", u"CrA"},
        {u"Corona Borealis", u"CrB"}, {u"Corvus", u"Crv"},
        {u"Crater", u"Crt"},          {u"Crux", u"Cru"},
        {u"Cygnus", u"Cyg"},          {u"Delphinus", u"Del"},
        {u"Dorado", u"Dor"},          {u"Draco", u"Dra"},
        {u"Equuleus", u"Equ"},        {u"Eridanus", u"Eri"},
        {u"Fornax", u"For"},          {u"Gemini", u"Gem"},
        {u"Grus", u"Gru"},            {u"Hercules", u"Her"},
        {u"Horologium", u"Hor"},      {u"Hydra", u"Hya"},
        {u"Hydrus", u"Hyi"},          {u"Indus", u"Ind"},
        {u"Lacerta", u"Lac"},         {u"Leo", u"Leo"},
        {u"Leo Minor", u"LMi"},       {u"Lepus", u"Lep"},
        {u"Libra", u"Lib"},           {u"Lupus", u"Lup"},
        {u"Lynx", u"Lyn"},            {u"Lyra", u"Lyr"},
        {u"Mensa", u"Men"},           {u"Microscopium", u"Mic"},
        {u"Monoceros", u"Mon"},       {u"Musca", u"Mus"},
        {u"Norma", u"Nor"},           {u"Octans", u"Oct"},
        {u"Ophiuchus", u"Oph"},       {u"Orion", u"Ori"},
        {u"Pavo", u"Pav"},            {u"Pegasus", u"Peg"},
        {u"Perseus", u"Per"},         {u"Phoenix", u"Phe"},
        {u"Pictor", u"Pic"},          {u"Pisces", u"Psc"},
        {u"Piscis Austrinus", u"PsA"}, {u"Puppis", u"Pup"},
        {u"Pyxis", u"Pyx"},           {u"Reticulum", u"Ret"},
        {u"Sagitta", u"Sge"},         {u"Sagittarius", u"Sgr"},
        {u"Scorpius", u"Sco"},        {u"Sculptor", u"Scl"},
        {u"Scutum", u"Sct"},          {u"Serpens", u"Ser"},
        {u"Sextans", u"Sex"},         {u"Taurus", u"Tau"},
        {u"Telescopium", u"Tel"},     {u"Triangulum", u"Tri"},
        {u"Triangulum Australe", u"TrA"}, {u"Tucana", u"Tuc"},
        {u"Ursa Major", u"UMa"},      {u"Ursa Minor", u"UMi"},
        {u"Vela", u"Vel"},            {u"Virgo", u"Vir"},
        {u"Volans", u"Vol"},          {u"Vulpecula", u"Vul"},
    }};
    return table;
}

bool isConstellationMember(const BrightStar& star, QStringView abbreviation) {
    // Smaller magnitudes are brighter, so 6.0 passes and 6.1 does not. An empty abbreviation is
    // refused because every text ends with the empty text.
    if (star.mag() > 6.0 || abbreviation.isEmpty()) return false;
    // A star without a designation is treated like one whose designation is blank.
    const QString designation = star.bayerFlamsteed().value_or(QString()).trimmed();
    return !designation.isEmpty() && designation.endsWith(abbreviation, Qt::CaseInsensitive);
}

// One pass over the stars: every abbreviation has three letters and no two are equal in any case,
// so a member's constellation is the one named by its designation's last three letters.
QList<ConstellationBrightestStar> brightestStarPerConstellation(const QList<BrightStar>& stars) {
    const auto& table = constellationAbbreviations();
    // Lower-case abbreviation to table row: "and" gives 0, "ant" gives 1. The row also indexes the
    // array of best stars.
    QHash<QString, int> byAbbreviation;
    byAbbreviation.reserve(int(table.size()));
    for (int i = 0; i < int(table.size()); ++i) byAbbreviation.insert(table[i].abbreviation.toString().toLower(), i);
    // All slots start null, and null still means "no member" at the end. The pointers refer to
    // elements of stars, so that list must stay unchanged until the winners are copied.
    std::array<const BrightStar*, 88> best{};
    for (const BrightStar& star : stars) {
        if (star.mag() > 6.0) continue;
        const QString designation = star.bayerFlamsteed().value_or(QString()).trimmed();
        // right(3) would return a shorter text whole, and no abbreviation is that short.
        if (designation.size() < 3) continue;
        // A designation ending in "CMa" is looked up as "cma" and leads to row 13, Canis Major.
        const auto found = byAbbreviation.constFind(designation.right(3).toLower());
        if (found == byAbbreviation.constEnd()) continue;
        // A reference to the slot itself, so the assignment below replaces the kept star in the
        // array.
        const BrightStar*& kept = best[size_t(*found)];
        // The strict comparison keeps the earlier star on a tie: of 1.5, 0.3 and 0.3 in list
        // order, the second wins.
        if (!kept || star.mag() < kept->mag()) kept = &star;
    }
    QList<ConstellationBrightestStar> result;
    // Walking the table rather than the hash, whose order is arbitrary, gives the alphabetical
    // order. Each star is copied, so the result does not depend on the input list.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (best[i]) result.append({table[i].name.toString(), *best[i]});
    return result;
}
