/*
 * Places the panel's long-lived line edits in a freshly built body and shows below them what the
 * shared state holds for their text. Each build method reads the state and returns a widget
 * without a parent, which the panel then lays out. The two search screens leave their lower part
 * to a content method, so that the panel can renew that part alone while the user types. Taps and
 * clicks call into the state, whose change signal brings the next build.
 */
#include "pane/sky_browser_panel.h"

#include "astronomy/sky_list.h"
#include "browser/sky_browser_formats.h"
#include "pane/sky_browser_parts.h"
#include "platform/formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The screens built around the panel's kept text fields: the catalogue search, the asteroid and
// comet search, and the RA/Dec entry. A search screen's field stays while what it found is renewed.

namespace {

constexpr double kSkyBrowserHorizon = -0.5667;

// Negating the comparison sends a NaN altitude to "Below" as well. The limit sits a little under
// zero, so -0.5 still gets a number while -0.6 does not, and 41.2 reads "Alt 41°".
QString skyBrowserAltitudeText(double alt) {
    if (!(alt >= kSkyBrowserHorizon)) return QStringLiteral("Below");
    return QStringLiteral("Alt ") + QString::number(roundHalfAwayFromZero(alt)) + QStringLiteral("°");
}

} // namespace

QWidget* SkyBrowserPanel::_buildSearch() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    // Text is written only when it differs, because setText moves the caret to the end and drops
    // the undo history even for equal text.
    if (_searchField->text() != s->searchText()) _searchField->setText(s->searchText());
    top->addWidget(_searchField, 1);
    _searchField->show();
    top->addWidget(new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), [s] { s->backToSelection(); }, body));
    column->addLayout(top);
    _fieldContent = _buildSearchContent();
    column->addWidget(_fieldContent, 1);
    // _builtScreen still names the screen before this one, since _rebuild updates it after the
    // body is built. The field therefore takes the focus only on arrival with a blank query, and a
    // turn later, when the body is in the panel.
    if (s->searchText().trimmed().isEmpty() && _builtScreen != SkyBrowserScreen::search)
        QTimer::singleShot(0, _searchField, [field = _searchField] { field->setFocus(); });
    return body;
}

// Results win over the loading state: matches already found are listed while other catalogues
// still load, and the spinner is left for when there is nothing to list yet. "No matches" waits
// until no catalogue is loading.
QWidget* SkyBrowserPanel::_buildSearchContent() {
    SkyBrowserState* s = _state.get();
    const QString trimmed = s->searchText().trimmed();
    QWidget* content = nullptr;
    if (trimmed.isEmpty()) {
        content = _screenWithNotice(nullptr, QStringLiteral("Search by name, catalogue ID or NGC/IC number\ne.g. "
                                                            "\"Coalsack\", \"M42\", \"NGC 7000\", \"PGC 2557\""));
    } else if (s->searchResults().isEmpty() && s->anyCatalogueLoading()) {
        content = _screenWithSpinner(nullptr);
    } else if (s->searchResults().isEmpty()) {
        content = _screenWithNotice(nullptr, QStringLiteral("No matches for \"") + trimmed + QLatin1Char('"'));
    } else {
        SkyBrowserRows rows;
        for (const SkyBrowserSearchResult& result : s->searchResults()) {
            SkyBrowserRow row;
            row.look = SkyBrowserRow::Look::result;
            row.title = result.title;
            row.subtitle = result.subtitle;
            // Captures the coordinates and not a finished text, so each paint works out the
            // altitude from the state's current inputs.
            row.liveTrailing = [s, ra = result.ra, dec = result.dec] {
                return skyBrowserAltitudeText(s->liveAltAz(ra, dec).altDeg);
            };
            row.onTap = [this, s, result] {
                // The focus is dropped first, because _rebuild returns it to whichever kept field
                // held it before the change.
                _searchField->clearFocus();
                s->openResult(result);
            };
            rows << row;
        }
        content = _screenWithList(nullptr, QStringLiteral("home_search_results"), SkyBrowserRowSource::of(rows));
    }
    return content;
}

QWidget* SkyBrowserPanel::_buildSmallBodySearch() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    if (_smallBodyField->text() != s->smallBodySearchText()) _smallBodyField->setText(s->smallBodySearchText());
    top->addWidget(_smallBodyField, 1);
    _smallBodyField->show();
    top->addWidget(new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), [s] { s->backToSelection(); }, body));
    column->addLayout(top);
    _fieldContent = _buildSmallBodySearchContent();
    column->addWidget(_fieldContent, 1);
    if (s->smallBodySearchText().trimmed().isEmpty() && _builtScreen != SkyBrowserScreen::smallBodySearch)
        QTimer::singleShot(0, _smallBodyField, [field = _smallBodyField] { field->setFocus(); });
    return body;
}

// The order of the cases matters: a running search hides an earlier message or result, and a
// message hides the results. Text for which smallBodySearched() is still false falls through to
// the hint.
QWidget* SkyBrowserPanel::_buildSmallBodySearchContent() {
    SkyBrowserState* s = _state.get();
    const QString trimmed = s->smallBodySearchText().trimmed();
    QWidget* content = nullptr;
    if (s->smallBodySearching()) {
        content = _screenWithSpinner(nullptr);
    } else if (s->smallBodySearchMessage()) {
        content = _screenWithNotice(nullptr, *s->smallBodySearchMessage());
    } else if (!trimmed.isEmpty() && s->smallBodySearched()) {
        if (s->smallBodySearchResults().isEmpty()) {
            content = _screenWithNotice(nullptr, QStringLiteral("No matches for \"") + trimmed + QLatin1Char('"'));
        } else {
            SkyBrowserRows rows;
            for (const SmallBody& b : s->smallBodySearchResults()) {
                const double ha = s->hourAngleOffset(b.raHours, b.decDeg);
                // A PGC entry whose name differs from its id shows both; when the two are equal
                // the name stands alone instead of appearing twice.
                const QString text = b.isPgc() && b.name != b.id ? b.name + kSkyBrowserDot + b.id : b.name;
                // The members are filled by position: left, centre and right text, four that a
                // bordered row never draws, and the tap handler last.
                rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), text, skyListHaLabel(ha), {}, {}, {}, {},
                                      [s, b] { s->selectSmallBody(b); }};
            }
            content = _screenWithList(nullptr, QStringLiteral("home_small_body_search"), SkyBrowserRowSource::of(rows));
        }
    } else {
        content = _screenWithNotice(nullptr, QStringLiteral("Search asteroids, comets, and PGC by name\ne.g. "
                                                            "\"Ceres\", \"1P/Halley\", \"PGC 2557\""));
    }
    return content;
}

QWidget* SkyBrowserPanel::_buildManualCoordInput() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("RA / Dec")));
    column->addWidget(skyBrowserNote(QStringLiteral(
        "A fixed sky position you type in — not a named object. GoTo tracks it at the sidereal rate, same as a DSO.")));
    column->addWidget(_raField);
    column->addWidget(_decField);
    _raField->show();
    _decField->show();
    if (s->manualError()) {
        QLabel* error = skyBrowserLabel(*s->manualError(), 12, kSkyBrowserGrey);
        error->setObjectName(QStringLiteral("skyBrowserManualError"));
        column->addWidget(error);
    }
    auto* show = new QPushButton(QStringLiteral("Show position"), body);
    show->setObjectName(QStringLiteral("skyBrowserShowPosition"));
    // Both texts are stored before applyManualCoord runs, since it takes no arguments and has only
    // the state to work from.
    connect(show, &QPushButton::clicked, body, [this, s] {
        _state->setManualText(_raField->text(), _decField->text());
        s->applyManualCoord();
    });
    column->addWidget(show, 0, Qt::AlignRight);
    column->addStretch(1);
    if (_raField->text().isEmpty() && _builtScreen != SkyBrowserScreen::manualCoord)
        QTimer::singleShot(0, _raField, [field = _raField] { field->setFocus(); });
    return body;
}
