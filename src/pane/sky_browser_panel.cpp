/*
 * Keeps a header and one body in step with a shared browser state. A change in the state replaces
 * both, except on a search screen that stays open, where only the part under the field is renewed;
 * new time or place inputs just refresh values in widgets that already exist. Four line edits
 * outlive each body and are lent to the screen that needs them, so they must be taken back before
 * the old body is deleted. The installed factory joins a panel to a state that can pass from one
 * panel to the next.
 */
#include "pane/sky_browser_panel.h"

#include "browser/object_portrait_model.h"
#include "browser/sky_browser_formats.h"
#include "charts/ephemeris_info.h"
#include "pane/browser_dials.h"
#include "pane/controller_only.h"
#include "pane/object_portrait_view.h"
#include "pane/sky_browser_parts.h"
#include "platform/formats.h"
#include "widgets/panel_controls.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

// The panel itself: its kept fields, the rebuild on each change, the location header with its
// dials, the start screen and the list header every screen shares. The screens are built in
// sky_browser_lists.cpp, sky_browser_details.cpp and sky_browser_field_screens.cpp.

SkyBrowserPanel::SkyBrowserPanel(std::shared_ptr<SkyBrowserState> state, QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
    setObjectName(QStringLiteral("skyBrowserPanel"));
    // The GoTo is drawn disabled for a viewer, with the reason, and given back with control.
    auto* keeper = new ControllerOnlyKeeper(this, [state = _state.get()](const QString&) { return state->gotoLock(); });
    // A change of role touches only the marked controls and needs no rebuild.
    connect(_state.get(), &SkyBrowserState::roleChanged, keeper, &ControllerOnlyKeeper::refresh);
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(12, 12, 12, 12);
    _root->setSpacing(4);

    // The fields are made once and belong to the panel. They start hidden, and a screen that uses
    // one moves it into its layout and shows it.
    _searchField = new QLineEdit(this);
    _searchField->setObjectName(QStringLiteral("skyBrowserSearchField"));
    _searchField->setPlaceholderText(QStringLiteral("Name, ID or NGC/IC number"));
    addSkyBrowserClearButton(_searchField);
    _searchField->addAction(skyBrowserFieldIcon(SkyBrowserIcon::magnifier), QLineEdit::LeadingPosition)
        ->setToolTip(QStringLiteral("Search"));
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // _buildSearch also writes to this field, which fires the same signal; the comparison
        // keeps a text that came from the state from being sent back to it.
        if (text != _state->searchText()) _state->setSearchText(text);
    });
    // Enter opens the best match, as a tap on the first row does.
    connect(_searchField, &QLineEdit::returnPressed, this, [this] {
        if (_state->searchResults().isEmpty()) return;
        // Copied, since opening a result may replace the list it came from.
        const SkyBrowserSearchResult best = _state->searchResults().first();
        _searchField->clearFocus();
        _state->openResult(best);
    });
    _smallBodyField = new QLineEdit(this);
    _smallBodyField->setObjectName(QStringLiteral("skyBrowserSmallBodyField"));
    _smallBodyField->setPlaceholderText(QStringLiteral("Asteroid, comet, or PGC"));
    addSkyBrowserClearButton(_smallBodyField);
    connect(_smallBodyField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _state->setSmallBodySearchText(text);
    });
    connect(_smallBodyField, &QLineEdit::returnPressed, this, [this] { _state->runSmallBodySearch(); });
    _raField = new QLineEdit(this);
    _raField->setObjectName(QStringLiteral("skyBrowserRaField"));
    _raField->setPlaceholderText(QStringLiteral("RA  05:34:32  or  5.575h"));
    _decField = new QLineEdit(this);
    _decField->setObjectName(QStringLiteral("skyBrowserDecField"));
    _decField->setPlaceholderText(QStringLiteral("Dec  +22 00 52  or  -26.75"));
    // An edit in either field sends both texts, so the state gets RA and Dec as a pair.
    for (QLineEdit* field : {_raField, _decField}) {
        field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        connect(field, &QLineEdit::textChanged, this,
                [this] { _state->setManualText(_raField->text(), _decField->text()); });
    }
    _raField->setText(_state->raText());
    _decField->setText(_state->decText());
    // Return leads from RA to Dec, and in Dec it applies the position.
    connect(_raField, &QLineEdit::returnPressed, this, [this] { _decField->setFocus(); });
    connect(_decField, &QLineEdit::returnPressed, this, [this] {
        _decField->clearFocus();
        _state->applyManualCoord();
    });
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) field->hide();

    // changed may alter which screen is shown and rebuilds; inputsChanged brings new time and
    // place values and leaves the widgets standing. The direct call after these connections builds
    // the first screen, for which no signal arrives.
    connect(_state.get(), &ChangeNotifier::changed, this, &SkyBrowserPanel::_rebuild);
    connect(_state.get(), &SkyBrowserState::inputsChanged, this, &SkyBrowserPanel::_refreshLive);
    _rebuild();
}

SkyBrowserPanel::~SkyBrowserPanel() = default;

// A layout makes a lent field the child of its body, so the field would be deleted along with it.
// Moving it back to the panel prevents that, and must happen before the old body's deletion runs.
// Fields that were not lent are left alone.
void SkyBrowserPanel::_takeFields() {
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) {
        if (field->parentWidget() != this) {
            field->hide();
            field->setParent(this);
        }
    }
}

void SkyBrowserPanel::_rebuildHeader() {
    QPointer<QWidget> old = _header;
    // These functions refer to widgets in the old header, so they are dropped before the new
    // header registers its own.
    _headerLive.clear();
    _header = _buildLocationHeader();
    if (old) {
        // Replacing in the layout keeps the header above the body; the first build has nothing to
        // replace and inserts at index 0. The old header is hidden at once, because deleteLater
        // leaves it alive until control returns to the event loop.
        _root->replaceWidget(old, _header);
        old->hide();
        old->deleteLater();
    } else {
        _root->insertWidget(0, _header);
    }
}

// Returns true when the lower part alone was renewed, and false when the caller must do a full
// rebuild: on the first build, after a change of screen, and on screens other than the two
// searches.
bool SkyBrowserPanel::_rebuildFieldContent() {
    const SkyBrowserScreen screen = _state->screen();
    if (!_body || !_fieldContent || screen != _builtScreen) return false;
    if (screen != SkyBrowserScreen::search && screen != SkyBrowserScreen::smallBodySearch) return false;
    // The field stays where it is, with its text, caret and focus; only what it found is new.
    QWidget* old = _fieldContent;
    // The old list and live values go away with the old content. The new content may be a notice
    // or spinner that sets no list, so the pointer has to be cleared first.
    _list = nullptr;
    _bodyLive.clear();
    _fieldContent = screen == SkyBrowserScreen::search ? _buildSearchContent() : _buildSmallBodySearchContent();
    // The new content takes over the old one's place and stretch in the column, and the layout
    // gives it its parent.
    _body->layout()->replaceWidget(old, _fieldContent);
    old->hide();
    old->deleteLater();
    return true;
}

// Runs on new inputs without building anything: the registered functions update the text fields,
// the dials get new values, and the visible rows are painted again.
void SkyBrowserPanel::_refreshLive() {
    for (const std::function<void()>& refresh : _headerLive) refresh();
    for (const std::function<void()>& refresh : _bodyLive) refresh();
    // The dials exist only while an object is selected. They take the hour angle, the observer's
    // latitude and the declination of date, in the same order as in _buildLocationHeader.
    if (_dials) {
        if (const std::optional<SkyBrowserRaDec> position = _state->selectedObjectRaDec())
            _dials->setValues(_state->hourAngleOffset(position->ra, position->dec), _state->inputs().latitude,
                              _state->ofDate(position->ra, position->dec).dec);
    }
    // Result rows read their altitude at every paint.
    if (_list) _list->viewport()->update();
}

void SkyBrowserPanel::_rebuild() {
    // A search screen's header stays as it is while the query and its results change.
    if (_rebuildFieldContent()) return;
    _rebuildHeader();
    // Read before _takeFields, because hiding a field takes the focus away from it.
    QWidget* focused = QApplication::focusWidget();
    _takeFields();
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    // Cleared before _buildBody, since the builders set these again only where the new screen has
    // a list, renewable content or live values. A leftover pointer would refer to a widget about
    // to be deleted.
    _list = nullptr;
    _fieldContent = nullptr;
    _bodyLive.clear();
    _body = _buildBody();
    _root->addWidget(_body, 1);
    // Set only after the body is built: the field screens compare it with their own screen to tell
    // a first arrival from a repeated build.
    _builtScreen = _state->screen();
    // A field moved into the new body is shown on the next turn; it takes the focus back then.
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) {
        // At most one field matches. With the field itself as the timer's context, the call is
        // dropped if the field is destroyed first.
        if (focused != field) continue;
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
    }
}

QWidget* SkyBrowserPanel::_buildLocationHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("skyBrowserLocationHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(skyBrowserLabel(QStringLiteral("Ephemeris Data"), 15, Qt::white, true));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    // The live functions capture this raw pointer; the panel's shared pointer keeps the state
    // alive while the header is in use.
    const SkyBrowserState* s = _state.get();
    left->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Date"), [s] { return skyBrowserDate(s->inputs().time); }));
    left->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("LST"), [s] { return skyBrowserHours(s->inputs().lst); }));
    row->addLayout(left, 1);
    // A selected object puts the dials where latitude and longitude stand otherwise. The header is
    // rebuilt on each full rebuild, so the choice follows the selection.
    if (const std::optional<SkyBrowserRaDec> position = _state->selectedObjectRaDec()) {
        const double ha = _state->hourAngleOffset(position->ra, position->dec);
        const double decOfDate = _state->ofDate(position->ra, position->dec).dec;
        // The dials live as long as a detail shows them, so a new value swings the needles.
        if (_dials) {
            _dials->setValues(ha, _state->inputs().latitude, decOfDate);
        } else {
            _dials = new BrowserDials(ha, _state->inputs().latitude, decOfDate);
            _dials->setFixedHeight(44);
        }
        // Existing dials move from the old header to the new one here. This has to happen before
        // the old header is deleted, which is why _rebuildHeader builds first and discards
        // afterwards.
        row->addWidget(_dials, 1);
    } else {
        if (_dials) {
            _dials->hide();
            _dials->deleteLater();
            // Cleared so that _refreshLive skips the dials and the next selected object gets new
            // ones.
            _dials = nullptr;
        }
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        right->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Latitude"),
                                             [s] { return toFixed(s->inputs().latitude, 5) + QStringLiteral("°"); }));
        right->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Longitude"),
                                             [s] { return toFixed(s->inputs().longitude, 5) + QStringLiteral("°"); }));
        row->addLayout(right, 1);
    }
    column->addLayout(row);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30); border: none;"));
    column->addWidget(divider);
    return header;
}

// Chooses the builder for the current screen. A detail screen whose object is missing falls back
// to its list, so the optional is never read while empty.
QWidget* SkyBrowserPanel::_buildBody() {
    switch (_state->screen()) {
    case SkyBrowserScreen::selection: return _buildSelection();
    case SkyBrowserScreen::catalogueList: return _buildCatalogueList();
    case SkyBrowserScreen::dsoList: return _buildDsoList();
    case SkyBrowserScreen::dsoDetail:
        return _state->selectedDso() ? _buildDsoDetail(*_state->selectedDso()) : _buildDsoList();
    case SkyBrowserScreen::starKindList: return _buildStarKindList();
    case SkyBrowserScreen::starsList: return _buildStarsList();
    case SkyBrowserScreen::starDetail:
        return _state->selectedStar() ? _buildStarDetail(*_state->selectedStar()) : _buildStarsList();
    case SkyBrowserScreen::constellationList: return _buildConstellationList();
    case SkyBrowserScreen::constellationDetail: return _buildConstellationDetail();
    case SkyBrowserScreen::search: return _buildSearch();
    case SkyBrowserScreen::asteroidList: return _buildSmallBodyList(false);
    case SkyBrowserScreen::cometList: return _buildSmallBodyList(true);
    case SkyBrowserScreen::smallBodyDetail:
        // Without a selected body the fallback is the asteroid list, even if the user came from
        // the comets.
        return _state->selectedSmallBody() ? _buildSmallBodyDetail(*_state->selectedSmallBody()) : _buildSmallBodyList(false);
    case SkyBrowserScreen::smallBodySearch: return _buildSmallBodySearch();
    case SkyBrowserScreen::manualCoord: return _buildManualCoordInput();
    case SkyBrowserScreen::manualCoordDetail:
        // Both coordinates are needed; with either one missing the entry form is shown again.
        if (_state->manualRa() && _state->manualDec()) return _buildManualCoordDetail(*_state->manualRa(), *_state->manualDec());
        return _buildManualCoordInput();
    }
    // Reached only if the state holds a screen value that no case above names.
    return new QWidget;
}

QWidget* SkyBrowserPanel::_buildSelection() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("skyBrowserSelection"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(skyBrowserLabel(QStringLiteral("Sky Browser"), 15, Qt::white, true));
    column->addWidget(skyBrowserLabel(QStringLiteral("What is up at current LST"), 12, kSkyBrowserGrey));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    SkyBrowserState* s = _state.get();
    // The position in this list fixes both the grid cell and the object name, so a new entry in
    // the middle renames the ones after it. The two entries labelled "Search" differ: the first
    // opens the catalogue search, the second the one for small bodies.
    const QList<std::tuple<SkyBrowserIcon, QString, std::function<void()>>> buttons{
        {SkyBrowserIcon::blurredDot, QStringLiteral("DSO"), [s] { s->openCatalogueList(); }},
        {SkyBrowserIcon::star, QStringLiteral("Stars"), [s] { s->openStarKindList(); }},
        {SkyBrowserIcon::sparkles, QStringLiteral("Stella"), [s] { s->openConstellationList(); }},
        {SkyBrowserIcon::magnifier, QStringLiteral("Search"), [s] { s->openSearch(); }},
        {SkyBrowserIcon::filledCircle, QStringLiteral("Asteroids"), [s] { s->openAsteroidList(); }},
        {SkyBrowserIcon::flare, QStringLiteral("Comets"), [s] { s->openCometList(); }},
        {SkyBrowserIcon::globeSearch, QStringLiteral("Search"), [s] { s->openSmallBodySearch(); }},
        {SkyBrowserIcon::crosshair, QStringLiteral("RA/Dec"), [s] { s->openManualCoord(); }},
    };
    for (int i = 0; i < buttons.size(); ++i) {
        const auto& [icon, label, onTap] = buttons[i];
        auto* button = new PanelCircleButton(skyBrowserPanelIcon(icon), label, std::nullopt, kSkyBrowserGrey, false, onTap);
        button->setObjectName(QStringLiteral("skyBrowserStart%1").arg(i));
        // Four to a row: index 5, "Comets", lands in row 1, column 1.
        grid->addWidget(button, i / 4, i % 4);
    }
    column->addLayout(grid, 1);
    return body;
}

// The GoTo button appears only when a handler is given; list screens pass none and so get just the
// title and the way back.
QWidget* SkyBrowserPanel::_buildListHeader(std::function<void()> onBack, const QString& title, std::function<void()> onGoto) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("skyBrowserListHeader"));
    bar->setFixedHeight(48);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    if (onGoto) {
        auto* go = new SkyBrowserIconButton(SkyBrowserIcon::gotoLine, QStringLiteral("skyBrowserGoto"), std::move(onGoto), bar);
        go->setToolTip(QStringLiteral("GoTo"));
        go->setAccessibleName(QStringLiteral("GoTo"));
        // Marks the button for the keeper made in the constructor, which disables it while
        // gotoLock() gives a reason.
        markControllerOnly(go, QStringLiteral("GoTo"));
        row->addWidget(go);
    } else {
        // Fills the place of the absent button, so that the title does not slide to the left edge.
        row->addSpacing(36);
    }
    QLabel* label = skyBrowserLabel(title, 14, Qt::white, true);
    label->setObjectName(QStringLiteral("skyBrowserTitle"));
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label, 1);
    auto* back = new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), std::move(onBack), bar);
    back->setAccessibleName(QStringLiteral("Back"));
    row->addWidget(back);
    return bar;
}

// Installs the two factories through which the ephemeris view gets its browser and portraits. The
// services function is kept and called only when a new state has to be made.
void SkyBrowserPanel::installAsEphemerisViews(std::function<std::shared_ptr<SkyBrowserServices>()> services) {
    EphemerisInfo::setSkyBrowserFactory([services](const SkyBrowserPanelInputs& inputs, QWidget* parent) -> QWidget* {
        SkyBrowserInputs in{inputs.time, inputs.latitude, inputs.longitude, inputs.lst, inputs.onPreview};
        // A keeper from the caller lets the state, with its screen and texts, outlive a single
        // panel. Without one, a private keeper serves this panel alone.
        const std::shared_ptr<SkyBrowserKeeper> keeper =
            inputs.keeper ? inputs.keeper : std::make_shared<SkyBrowserKeeper>();
        // An existing state only receives the new inputs; start() runs once, right after a state
        // is made.
        if (keeper->state) {
            keeper->state->setInputs(std::move(in));
        } else {
            keeper->state = std::make_shared<SkyBrowserState>(services(), std::move(in));
            keeper->state->start();
        }
        auto* panel = new SkyBrowserPanel(keeper->state, parent);
        ++keeper->panels;
        // The application is the context, because the panel itself is going away. The function
        // shares ownership of the keeper, while the raw state pointer is used only for comparison.
        QObject::connect(panel, &QObject::destroyed, qApp, [keeper, held = keeper->state.get()] {
            --keeper->panels;
            // If the keeper holds another state by now, that one is not this panel's to release.
            if (keeper->state.get() != held) return;
            // The release waits a turn, so that a panel replaced within the same turn can hand
            // over its state. The count falls from 1 to 0 and rises to 1 again, and the timer then
            // finds 1 and keeps the state; if it finds 0, the state is dropped.
            QTimer::singleShot(0, qApp, [keeper] {
                if (keeper->panels == 0) keeper->state.reset();
            });
        });
        return panel;
    });
    // appServices() is asked each time a portrait is made, not when the factory is installed.
    EphemerisInfo::setObjectPortraitFactory([](const QString& name, const QString& kind, int size, QWidget* parent) -> QWidget* {
        return new ObjectPortraitView(name, kind, size, ObjectPortraitModel::appServices(), parent);
    });
}
