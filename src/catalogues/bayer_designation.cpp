/*
 * Splits a catalogue designation into letter, index and constellation, and spells it out again in
 * the forms used for searching. parse matches the text's shape first and then looks the letter up
 * in a table, which supplies the full name and the symbol that searchForms combines.
 */
#include "catalogues/bayer_designation.h"

#include <QRegularExpression>

namespace {

struct BayerGreekLetter {
    const char* abbreviation;
    const char* name;
    const char16_t* symbol;
};

constexpr BayerGreekLetter kBayerGreekLetters[] = {
    {"Alp", "Alpha", u"α"},   {"Bet", "Beta", u"β"},    {"Gam", "Gamma", u"γ"},   {"Del", "Delta", u"δ"},
    {"Eps", "Epsilon", u"ε"}, {"Zet", "Zeta", u"ζ"},    {"Eta", "Eta", u"η"},     {"The", "Theta", u"θ"},
    {"Iot", "Iota", u"ι"},    {"Kap", "Kappa", u"κ"},   {"Lam", "Lambda", u"λ"},  {"Mu", "Mu", u"μ"},
    {"Nu", "Nu", u"ν"},       {"Xi", "Xi", u"ξ"},       {"Omi", "Omicron", u"ο"}, {"Pi", "Pi", u"π"},
    {"Rho", "Rho", u"ρ"},     {"Sig", "Sigma", u"σ"},   {"Tau", "Tau", u"τ"},     {"Ups", "Upsilon", u"υ"},
    {"Phi", "Phi", u"φ"},     {"Chi", "Chi", u"χ"},     {"Psi", "Psi", u"ψ"},     {"Ome", "Omega", u"ω"},
};

} // namespace

std::optional<BayerDesignation> BayerDesignation::parse(const QString& designation) {
    // "58Alp Ori" drops the 58 and captures "Alp", an empty index and "Ori". Two letters are
    // allowed for Mu, Nu, Xi and Pi.
    static const QRegularExpression pattern(QStringLiteral("^\\d*\\s*([A-Za-z]{2,3})\\s*(\\d?)\\s+([A-Za-z]{3})\\z"));
    const QRegularExpressionMatch match = pattern.match(designation.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QString letter = match.captured(1);
    for (const BayerGreekLetter& row : kBayerGreekLetters) {
        if (letter.compare(QLatin1String(row.abbreviation), Qt::CaseInsensitive) != 0) continue;
        // The letter takes the table's spelling, but the constellation keeps the input's: "alp
        // ori" gives "Alp" and "ori".
        return BayerDesignation{QString::fromLatin1(row.abbreviation), QString::fromLatin1(row.name),
                                QString::fromUtf16(row.symbol), match.captured(2), match.captured(3)};
    }
    return std::nullopt;
}

QStringList BayerDesignation::searchForms() const {
    QStringList forms;
    // "Alp1 Cen" yields six forms, from "Alp1 Cen" and "Alp Cen" to the two with the symbol;
    // without an index there are three.
    for (const QString& letter : {letterAbbreviation, letterName, letterSymbol}) {
        if (!index.isEmpty()) forms << letter + index + QLatin1Char(' ') + constellation;
        forms << letter + QLatin1Char(' ') + constellation;
    }
    return forms;
}
