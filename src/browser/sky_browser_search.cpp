/*
 * Finds objects by typed text in two stages. prepare turns the loaded catalogues, stars and
 * constellations into candidates with ready-made comparison texts and a finished result; run then
 * scores each scanned candidate against the query and returns the best. Texts and query must go
 * through the same squash, or equal names would not compare equal. setPrepared swaps in a new set
 * and hands the old one to release, and run needs a set in place for a query that is not blank.
 */
#include "browser/sky_browser_search.h"

#include "catalogues/bayer_designation.h"
#include "catalogues/constellations.h"

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <utility>

namespace {

const QString kSkySearchMiddleDot = QStringLiteral("  ·  ");
const QString kSkySearchJoin = QStringLiteral(" · ");

bool skySearchHasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool skySearchIsWordBreak(QChar c) {
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char(',') || c == QLatin1Char('/') ||
           c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('\'') || c == QChar(0x2019);
}

// Gives the first unbroken run of digits, "7000" for "NGC 7000A", or an empty text when there is
// none.
QString skySearchFirstDigits(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isDigit()) ++start;
    qsizetype end = start;
    while (end < text.size() && text.at(end).isDigit()) ++end;
    return text.mid(start, end - start);
}

// The name must match the table exactly, case included.
std::optional<QString> skySearchAbbreviation(const QString& name) {
    for (const ConstellationAbbreviation& row : constellationAbbreviations()) {
        if (row.name == name) return row.abbreviation.toString();
    }
    return std::nullopt;
}

} // namespace

// Leaves lower-case letters and digits only, so "Sh2-155" and "sh2 155" both become "sh2155".
QString SkyBrowserSearch::squash(const QString& text) {
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (QChar c : lower) {
        // Lets "Bootes" find "Boötes". Other accented letters stay as they are.
        if (c == QChar(0x00F6)) c = QLatin1Char('o');
        if (c.isLetterOrNumber()) out.append(c);
    }
    return out;
}

QStringList SkyBrowserSearch::words(const QString& text) {
    QStringList out;
    qsizetype start = -1;
    // Runs one step past the end so that a last word without a break after it is closed too. The
    // size test comes first and keeps text.at within range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool isBreak = i == text.size() || skySearchIsWordBreak(text.at(i));
        if (isBreak && start >= 0) {
            out << text.mid(start, i - start);
            start = -1;
        } else if (!isBreak && start < 0) {
            start = i;
        }
    }
    return out;
}

// Returns the strongest match from 0 to 100. Every value returned above 0 must also stand in run's
// kScores, or the hit is lost there.
int SkyBrowserSearch::_score(const QString& q, bool qHasDigit, const Candidate& candidate) {
    int best = 0;
    for (const QString& c : candidate.primary) {
        if (c == q) return 100;
        // Two letters would match far too many ids, so a prefix needs a digit or three characters:
        // "m3" reaches "m31", "ng" does not reach "ngc7000".
        if (c.startsWith(q) && (qHasDigit || q.size() >= 3)) best = std::max(best, 50);
    }
    // Each name counts by the first rule it meets, strongest first. For "North America Nebula",
    // "north" gives 70, "neb" starts a word and gives 60, and "ebula" is merely contained and
    // gives 40.
    for (const Secondary& s : candidate.secondary) {
        if (s.squashed == q) {
            best = std::max(best, 90);
        } else if (s.squashed.startsWith(q)) {
            best = std::max(best, 70);
        } else if (std::any_of(s.squashedWords.begin(), s.squashedWords.end(),
                               [&](const QString& w) { return !w.isEmpty() && w.startsWith(q); })) {
            best = std::max(best, 60);
        } else if (q.size() >= 3 && s.squashed.contains(q)) {
            best = std::max(best, 40);
        }
    }
    // Remarks are a last resort, used when no id or name matched at all.
    if (best == 0 && !candidate.remarks.isEmpty() && q.size() >= 4 && candidate.remarks.contains(q)) best = 20;
    return best;
}

SkyBrowserSearch::Candidate SkyBrowserSearch::_dsoCandidate(const DsoCatalogueEntry& entry,
                                                            const QString& catalogueLabel, bool indexEntry) {
    Candidate candidate;
    QStringList partsWithDigit, partsWithout;
    if (entry.designation()) {
        for (const QString& part : entry.designation()->split(QLatin1Char(','))) {
            // Segments with a digit are treated as ids, the others as names. "NGC 869/884" gives
            // "NGC 869" and a bare "884", so typing 884 is an exact hit.
            for (const QString& segment : part.split(QLatin1Char('/')))
                (skySearchHasDigit(segment) ? partsWithDigit : partsWithout) << segment;
        }
    }
    // The entry's own id must stay first in the list: run compares the query with primary.first()
    // to put it ahead of entries that merely list that id.
    candidate.primary << squash(entry.id());
    if (entry.messier()) candidate.primary << squash(*entry.messier());
    // Index entries can be found by bare number. "1318" is an exact hit for both NGC 1318 and IC
    // 1318, though not on their first id.
    if (indexEntry) {
        const QString digits = skySearchFirstDigits(entry.id());
        if (!digits.isEmpty()) candidate.primary << digits;
    }
    for (const QString& part : partsWithDigit) candidate.primary << squash(part);
    // Words are cut from the raw text, since squashing removes the breaks between them.
    auto addSecondary = [&](const QString& text) {
        Secondary s{squash(text), {}};
        for (const QString& word : words(text)) s.squashedWords << squash(word);
        candidate.secondary << s;
    };
    if (entry.name()) addSecondary(*entry.name());
    for (const QString& part : partsWithout) addSecondary(part);
    if (entry.remarks()) candidate.remarks = squash(*entry.remarks());

    SkyBrowserSearchResult& r = candidate.result;
    r.title = entry.id() + kSkySearchMiddleDot + (entry.name() ? *entry.name() : entry.type());
    QStringList subtitle{catalogueLabel};
    // The type goes here only when a name took its place in the title; otherwise the title already
    // shows it and the designation is more use.
    if (entry.name()) subtitle << entry.type();
    else if (entry.designation()) subtitle << *entry.designation();
    if (entry.constellation()) subtitle << *entry.constellation();
    r.subtitle = subtitle.join(kSkySearchJoin);
    r.ra = entry.ra();
    r.dec = entry.dec();
    r.kind = SkyBrowserTargetKind::dso;
    r.entry = entry;
    return candidate;
}

// The last set goes through release too, so a large one is not freed on the destroying thread
// while the pool is there.
SkyBrowserSearch::~SkyBrowserSearch() {
    release(std::move(_prepared));
}

void SkyBrowserSearch::setPrepared(std::shared_ptr<const Prepared> prepared) {
    release(std::exchange(_prepared, std::move(prepared)));
}

// Callers must move their pointer in. A copy left behind keeps the count above one, and the set
// would then be freed wherever that copy ends.
void SkyBrowserSearch::release(std::shared_ptr<const Prepared> prepared) {
    // Held elsewhere too, it only loses a reference here. Without a pool (the process ending) it
    // is freed here.
    if (!prepared || prepared.use_count() > 1) return;
    if (QThreadPool* pool = QThreadPool::globalInstance())
        pool->start([prepared = std::move(prepared)]() mutable { prepared.reset(); });
}

// Works from its arguments and touches no member, which lets SkyBrowserState run it on a worker
// thread while the old set still serves searches.
std::shared_ptr<const SkyBrowserSearch::Prepared> SkyBrowserSearch::prepare(const SkyBrowserSearchSources& sources,
                                                                            CandidateList ngcIcPrepared) {
    auto prepared = std::make_shared<Prepared>();
    QList<Candidate>& catalogueCandidates = prepared->catalogues;
    QList<Candidate>& otherCandidates = prepared->others;
    for (DsoCatalogue catalogue : listedDsoCatalogues()) {
        // A catalogue not loaded yet is skipped. The order of listedDsoCatalogues becomes the
        // order of hits with equal scores.
        const auto it = sources.catalogues.find(catalogue);
        if (it == sources.catalogues.end()) continue;
        const QString label = dsoCatalogueLabel(catalogue);
        for (const DsoCatalogueEntry& entry : it->second) catalogueCandidates << _dsoCandidate(entry, label, false);
    }
    // A list prepared earlier is shared instead of squashing the index again; the caller must make
    // sure it was made from the same index. With neither, ngcIc stays null and run passes over it.
    if (ngcIcPrepared) {
        prepared->ngcIc = std::move(ngcIcPrepared);
    } else if (sources.ngcIc) {
        auto index = std::make_shared<QList<Candidate>>();
        index->reserve(sources.ngcIc->size());
        for (const DsoCatalogueEntry& entry : *sources.ngcIc)
            index->append(_dsoCandidate(entry, dsoCatalogueLabel(entry.catalogue()), true));
        prepared->ngcIc = index;
    }
    // Shared by the three star lists, so a star in several of them gives one hit, taken from the
    // first list that has it.
    QSet<qint64> seen;
    auto addStars = [&](const QList<BrightStar>& stars) {
        for (const BrightStar& star : stars) {
            if (seen.contains(star.starId())) continue;
            seen.insert(star.starId());
            Candidate candidate;
            if (star.bayerFlamsteed()) {
                candidate.primary << squash(*star.bayerFlamsteed());
                // "Alp Ori", "Alpha Ori" and "α Ori" without the Flamsteed number the catalogue puts first.
                if (const std::optional<BayerDesignation> bayer = BayerDesignation::parse(*star.bayerFlamsteed())) {
                    for (const QString& form : bayer->searchForms()) candidate.primary << squash(form);
                }
            }
            // Catalogue numbers keep their prefix: "HIP 27989" and "hip27989" match, the bare
            // number does not.
            if (star.hr()) candidate.primary << squash(QStringLiteral("HR ") + *star.hr());
            if (star.hd()) candidate.primary << squash(QStringLiteral("HD ") + QString::number(*star.hd()));
            if (star.hip()) candidate.primary << squash(QStringLiteral("HIP ") + QString::number(*star.hip()));
            if (star.properName()) {
                Secondary s{squash(*star.properName()), {}};
                for (const QString& word : words(*star.properName())) s.squashedWords << squash(word);
                candidate.secondary << s;
            }
            QStringList kinds;
            // The kinds come from the id sets, not from the list the star was read from, so a
            // bright star that is in both sets reads "Variable/Double".
            if (sources.variableStarIds.contains(star.starId())) kinds << QStringLiteral("Variable");
            if (sources.doubleStarIds.contains(star.starId())) kinds << QStringLiteral("Double");
            QStringList subtitle{kinds.isEmpty() ? QStringLiteral("Star") : kinds.join(QLatin1Char('/')),
                                 QStringLiteral("mag ") + QString::number(star.mag(), 'f', 2)};
            if (star.properName() && star.bayerFlamsteed()) subtitle << *star.bayerFlamsteed();
            SkyBrowserSearchResult& r = candidate.result;
            r.title = star.displayName();
            r.subtitle = subtitle.join(kSkySearchJoin);
            r.ra = star.ra();
            r.dec = star.dec();
            r.kind = SkyBrowserTargetKind::star;
            r.star = star;
            otherCandidates << candidate;
        }
    };
    addStars(sources.brightStars);
    addStars(sources.doubleStars);
    addStars(sources.variableStars);
    for (const SkyBrowserConstellationCentre& centre : sources.constellations) {
        Candidate candidate;
        // The abbreviation is an id and the name a name: "ori" scores 100 for Orion and "orion"
        // 90. Without an abbreviation only the name matches.
        const std::optional<QString> abbreviation = skySearchAbbreviation(centre.name);
        if (abbreviation) candidate.primary << squash(*abbreviation);
        candidate.secondary << Secondary{squash(centre.name), {}};
        for (const QString& word : words(centre.name)) candidate.secondary.last().squashedWords << squash(word);
        SkyBrowserSearchResult& r = candidate.result;
        r.title = centre.name;
        r.subtitle = QStringLiteral("Constellation") + (abbreviation ? kSkySearchJoin + *abbreviation : QString());
        r.ra = centre.ra;
        r.dec = centre.dec;
        r.kind = SkyBrowserTargetKind::constellation;
        r.constellation = centre.name;
        otherCandidates << candidate;
    }
    return prepared;
}

QList<SkyBrowserSearchResult> SkyBrowserSearch::run(const QString& queryText) const {
    const QString q = squash(queryText);
    // A query of nothing but blanks or punctuation ends here; an empty text would be a prefix of
    // every name.
    if (q.isEmpty()) return {};
    const bool hasDigit = skySearchHasDigit(q);
    // Scores take a few fixed values: one bucket per score keeps collection order within it, so
    // the best hundred come out without sorting every hit.
    // Among exact ids the entry whose own designation was typed comes first: "NGC 7000" is NGC 7000
    // itself before C20 or Sh2-117, which list it among their other names.
    constexpr int kScores[] = {100, 100, 90, 70, 60, 50, 40, 20};
    // The buckets point into _prepared instead of copying candidates, so the set must not be
    // replaced before the results are built.
    std::array<QList<const Candidate*>, std::size(kScores)> buckets;
    auto scan = [&](const QList<Candidate>& candidates) {
        for (const Candidate& candidate : candidates) {
            const int score = _score(q, hasDigit, candidate);
            if (score <= 0) continue;
            if (score == 100 && !candidate.primary.isEmpty() && candidate.primary.first() == q) {
                // Hits beyond the limit can be dropped unseen, as a single full bucket already
                // supplies as many results as may be returned.
                if (buckets[0].size() < kMaxResults) buckets[0].append(&candidate);
                continue;
            }
            // Starts at 1 because bucket 0 shares the score 100 but is kept for an entry's own id.
            for (std::size_t b = 1; b < std::size(kScores); ++b) {
                if (kScores[b] == score) {
                    if (buckets[b].size() < kMaxResults) buckets[b].append(&candidate);
                    break;
                }
            }
        }
    };
    scan(_prepared->catalogues);
    // One or two letters without a digit skip the large index: "ne" is not looked up there, "m1"
    // is.
    if ((q.size() >= 3 || hasDigit) && _prepared->ngcIc) scan(*_prepared->ngcIc);
    // Scanned last, so stars and constellations follow deep-sky objects of the same bucket.
    scan(_prepared->others);
    QList<SkyBrowserSearchResult> results;
    for (std::size_t b = 0; b < std::size(kScores) && results.size() < kMaxResults; ++b) {
        for (const Candidate* candidate : buckets[b]) {
            if (results.size() >= kMaxResults) break;
            results << candidate->result;
            // Written on the copy in the results, because the prepared candidate is const and
            // serves later queries.
            results.last().score = kScores[b];
        }
    }
    return results;
}
