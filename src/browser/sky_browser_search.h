#pragma once

#include "catalogues/bright_star.h"
#include "catalogues/dso_catalogue_entry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

// The sky browser's name search: every deep-sky object it holds, the NGC/IC index, the searchable
// stars and the constellations ranked against what the observer typed. Pure and windowless.

// A constellation with a centre: the position of its brightest naked-eye member.
struct SkyBrowserConstellationCentre {
    QString name;
    double ra = 0;  // hours
    double dec = 0; // degrees
};

using SkyBrowserCatalogueMap = std::map<DsoCatalogue, QList<DsoCatalogueEntry>>;

enum class SkyBrowserTargetKind { dso, star, constellation };

// One row of the results: what it shows, where the object stands and what a tap opens.
struct SkyBrowserSearchResult {
    QString title;
    QString subtitle;
    double ra = 0;  // hours
    double dec = 0; // degrees
    int score = 0;
    SkyBrowserTargetKind kind = SkyBrowserTargetKind::dso;
    std::optional<DsoCatalogueEntry> entry;
    std::optional<BrightStar> star;
    QString constellation;
};

// What the search reads, as the panel holds it.
struct SkyBrowserSearchSources {
    SkyBrowserCatalogueMap catalogues;
    std::shared_ptr<const QList<DsoCatalogueEntry>> ngcIc;
    QList<BrightStar> brightStars, doubleStars, variableStars;
    QSet<qint64> doubleStarIds, variableStarIds;
    QList<SkyBrowserConstellationCentre> constellations;
};

class SkyBrowserSearch {
public:
    static constexpr int kMaxResults = 100;

    // Lower case, "ö" as "o", only letters and numbers kept: "Boötes" -> "bootes", "NGC 7000" -> "ngc7000".
    static QString squash(const QString& text);
    // The words of a name, cut at blanks, "-", ",", "/", "(", ")" and both apostrophes.
    static QStringList words(const QString& text);

    struct Secondary {
        QString squashed;
        QStringList squashedWords;
    };
    struct Candidate {
        QStringList primary; // squashed
        QList<Secondary> secondary;
        QString remarks; // squashed, empty when absent
        SkyBrowserSearchResult result;
    };
    using CandidateList = std::shared_ptr<const QList<Candidate>>;
    // The sources' texts squashed and cut into words once, so a keystroke only compares.
    struct Prepared {
        QList<Candidate> catalogues;
        CandidateList ngcIc;
        QList<Candidate> others; // stars, then constellations
    };

    // Pure: safe on a worker with copies. An NGC/IC list already prepared for the same index is
    // reused as it is.
    static std::shared_ptr<const Prepared> prepare(const SkyBrowserSearchSources& sources, CandidateList ngcIcPrepared);
    SkyBrowserSearch() = default;
    SkyBrowserSearch(const SkyBrowserSearch&) = delete;
    SkyBrowserSearch& operator=(const SkyBrowserSearch&) = delete;
    // A prepared list this search was the last to hold is freed on a worker: its tens of thousands
    // of small texts take some ten milliseconds to free.
    ~SkyBrowserSearch();
    void setPrepared(std::shared_ptr<const Prepared> prepared);
    // Drops a list, on a worker when this was its last holder.
    static void release(std::shared_ptr<const Prepared> prepared);
    const std::shared_ptr<const Prepared>& prepared() const { return _prepared; }
    // Prepares at once, on the calling thread.
    void setSources(const SkyBrowserSearchSources& sources) { setPrepared(prepare(sources, nullptr)); }
    // The best results for the query text, at most kMaxResults, ties in collection order.
    QList<SkyBrowserSearchResult> run(const QString& queryText) const;

private:
    // 100 an exact id, 90 an exact name, 70 a name start, 60 a word start, 50 an id start, 40 a
    // substring of a name, 20 only the remarks; 0 no match. q is already squashed.
    static int _score(const QString& q, bool qHasDigit, const Candidate& candidate);
    static Candidate _dsoCandidate(const DsoCatalogueEntry& entry, const QString& catalogueLabel, bool indexEntry);

    std::shared_ptr<const Prepared> _prepared = std::make_shared<Prepared>();
};
