/*
 * Packs three coordinates, given in the order X, Y, Z, into the one table the sums take.
 */
#include "astronomy/vsop87_series_table.h"

VSOP87SeriesTable makeVSOP87SeriesTable(std::array<VSOP87Coordinate, 3> xyz) {
    VSOP87SeriesTable table;
    table.insert(QStringLiteral("X"), std::move(xyz[0]));
    table.insert(QStringLiteral("Y"), std::move(xyz[1]));
    table.insert(QStringLiteral("Z"), std::move(xyz[2]));
    return table;
}
