#pragma once

#include <QSet>
#include <QtGlobal>

// The StarIDs of the bright stars that are double or variable.
struct StarKindCatalog {
    QSet<qint64> doubles;
    QSet<qint64> variables;
};
