#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Bayer designations as the bright-star catalogue writes them: an optional Flamsteed number, the
// Greek letter's three-letter abbreviation with an optional index, and the constellation's IAU
// abbreviation ("58Alp Ori", "Bet Cas", "Alp1 Cen"). Pure; nothing here keeps state or logs.
struct BayerDesignation {
    QString letterAbbreviation; // "Alp"
    QString letterName;         // "Alpha"
    QString letterSymbol;       // "α"
    QString index;              // "1" in "Alp1 Cen", else empty
    QString constellation;      // "Ori"

    // None for a text that is no Bayer designation (a bare Flamsteed number, an unknown letter).
    static std::optional<BayerDesignation> parse(const QString& designation);
    // The ways an observer names the star: by the letter's abbreviation, name and symbol, each
    // with the constellation, with and without the index ("Alp Ori", "Alpha Ori", "α Ori").
    QStringList searchForms() const;
};
