/*
 * Shows the current screen of the model as freshly built widgets and turns taps into model calls.
 * Each change of the model runs rebuild(), which first tries to update a visible constellation
 * list in place, and otherwise clears the layout and runs the builder for the model's screen. The
 * builders append to the root layout from the top down, so they need it empty. What outlives a
 * rebuild here is the lists' scroll offsets, in the page storage; the cached list, title and row
 * texts serve only the update in place.
 */
#include "pane/home_view.h"

#include "astronomy/sky_list.h"
#include "charts/constellation_mini_map_painter.h"
#include "pane/pointing_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kHomeViewAccent(0x42, 0xA5, 0xF5);

QLabel* homeViewText(const QString& text, QWidget* parent, const QString& colour = QStringLiteral("#E0E0E0")) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return label;
}

// The handler is stored with the button's connection and goes when the button does. onTap is
// called untested, so it must not be empty; header() passes an empty onSync only when it makes no
// sync button.
QPushButton* homeViewHeaderButton(const QString& glyph, const QString& tooltip, bool highlighted,
                                  std::function<void()> onTap, QWidget* parent) {
    auto* button = new QPushButton(glyph, parent);
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "font-size: 20px; } QPushButton:focus { border: 1px solid #90CAF9; }")
                              .arg(highlighted ? QStringLiteral("#66BB6A") : QStringLiteral("#E0E0E0")));
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    return button;
}

// The constellation's stars as a small map; a tap steps the magnitude limit.
class HomeViewMiniMap : public QWidget {
public:
    // The map has no setters: a new limit, highlight or star list arrives as a new map through
    // rebuild(). The limit is only printed in the corner; the painter draws the stars it was
    // given.
    HomeViewMiniMap(QList<BrightStar> stars, std::optional<BrightStar> highlight, int limit, bool loading,
                    std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _painter(std::move(stars), std::move(highlight)), _limit(limit), _loading(loading),
          _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0x10, 0x10, 0x16));
        p.setPen(QColor(0x9E, 0x9E, 0x9E));
        if (_loading) {
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("…"));
            return;
        }
        _painter.paint(p, QSizeF(size()));
        p.setPen(QColor(0xBD, 0xBD, 0xBD));
        p.drawText(rect().adjusted(0, 0, -4, -2), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("≤") + QString::number(_limit));
    }
    // A tap counts on release and only inside the map, so sliding off cancels it. The callback
    // comes last, because a model change it causes runs rebuild(), which clears the layout this
    // map sits in.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

private:
    ConstellationMiniMapPainter _painter;
    int _limit;
    bool _loading;
    std::function<void()> _onTap;
};

} // namespace

HomeView::HomeView(std::shared_ptr<PointingDevice> device, HomeSyncCallbacks callbacks, HomeSyncInputs inputs,
                   std::shared_ptr<PageStorage> storage, QWidget* parent, HomeSyncStarSource stars)
    : QWidget(parent), _model(std::make_unique<HomeSyncModel>(std::move(device), std::move(callbacks),
                                                              std::move(inputs), std::move(stars))),
      _storage(std::move(storage)), _root(new QVBoxLayout(this)) {
    setUpPointingPanelBox(this, QStringLiteral("HomeView"), HomeSyncModel::kBoxHeight);
    _root->setContentsMargins(6, 0, 6, 6);
    _root->setSpacing(4);
    connect(_model.get(), &ChangeNotifier::changed, this, [this] { rebuild(); });
    // The signal reports only later changes, so the first screen is built by hand.
    rebuild();
}

HomeView::~HomeView() = default;

// The update in place comes first because it must find the list still standing. When it succeeds,
// nothing is cleared and the list keeps its scroll position.
void HomeView::rebuild() {
    if (refreshConstellationList()) return;
    // Forgotten before the new screen is built. Only buildConstellationList() sets it again, so on
    // other screens refreshConstellationList() finds no list and gives way to a full build.
    _constellationList.clear();
    clearPointingLayout(_root);
    switch (_model->screen()) {
    case HomeViewScreen::selection: buildSelection(); break;
    // "By name" is lit for a synced star as well as a synced body, since both are reached through
    // it; the next screen tells the two apart.
    case HomeViewScreen::syncTarget:
        _root->addWidget(header(_model->title(), false, false, {}, {}));
        buildChooser(
            _model->screenText(), QStringLiteral("By name"),
            _model->syncedStar().has_value() || _model->syncedObjectName().has_value(),
            [this] { _model->openByName(); }, QStringLiteral("Plate solve"), _model->plateSolveSynced(),
            [this] { _model->openPlateSolve(); });
        break;
    case HomeViewScreen::syncByName:
        _root->addWidget(header(_model->title(), false, false, {}, {}));
        buildChooser(
            _model->screenText(), QStringLiteral("Solar System"), _model->syncedObjectName().has_value(),
            [this] { _model->openSolarSystem(); }, QStringLiteral("Stars"), _model->syncedStar().has_value(),
            [this] { _model->openStars(); });
        break;
    case HomeViewScreen::plateSolve: buildPlateSolve(); break;
    case HomeViewScreen::solarList: buildSolarList(); break;
    case HomeViewScreen::solarDetail: buildSolarDetail(); break;
    case HomeViewScreen::constellationList: buildConstellationList(); break;
    case HomeViewScreen::constellationDetail: buildConstellationDetail(); break;
    }
}

QWidget* HomeView::header(const QString& title, bool withSync, bool syncHighlighted, const QString& tooltip,
                          std::function<void()> onSync) {
    auto* bar = new QWidget(this);
    // buildConstellationDetail() subtracts these 48 px when it sizes its map, so the two must
    // change together.
    bar->setFixedHeight(48);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 4);
    // Without a sync button, a gap as wide as the back button keeps the title centred.
    if (withSync)
        row->addWidget(homeViewHeaderButton(QStringLiteral("⟳"), tooltip.isEmpty() ? QStringLiteral("Sync to selected star") : tooltip,
                                            syncHighlighted, std::move(onSync), bar));
    else
        row->addSpacing(40);
    auto* label = homeViewText(title, bar);
    // This replaces the whole style sheet set by homeViewText(), so the transparent background has
    // to be named again.
    label->setStyleSheet(QStringLiteral("color: #FFFFFF; font-weight: bold; background: transparent;"));
    row->addWidget(label, 1);
    row->addWidget(homeViewHeaderButton(QStringLiteral("↩"), QStringLiteral("Back"), false,
                                        [this] { _model->back(); }, bar));
    return bar;
}

void HomeView::buildSelection() {
    auto* title = homeViewText(_model->title(), this);
    title->setStyleSheet(QStringLiteral("color: #FFFFFF; font-weight: bold; background: transparent;"));
    _root->addWidget(title);
    _root->addWidget(homeViewText(_model->screenText(), this, QStringLiteral("#BDBDBD")));
    auto* row = new QHBoxLayout;
    const HomeSyncInputs& in = _model->inputs();
    auto* home = new PanelCircleButton(
        pointingGlyphIcon(QStringLiteral("⌂")), _model->homeLabel(), std::nullopt, kHomeViewAccent, in.homeActive,
        [this] { _model->goHome(); }, this);
    auto* sync = new PanelCircleButton(
        pointingGlyphIcon(QStringLiteral("⟳")), QStringLiteral("Sync"), std::nullopt, kHomeViewAccent, in.syncActive,
        [this] { _model->openSyncChooser(); }, this);
    // A lock is an optional text: its presence disables the button and the text becomes the
    // tooltip. Presence alone counts, so an empty text locks too. Without a lock the tooltip is
    // cleared.
    for (const auto& [button, lock] : {std::pair{home, in.homeLock}, std::pair{sync, in.syncLock}}) {
        button->setEnabled(!lock);
        button->setToolTip(lock.value_or(QString()));
        row->addWidget(button);
    }
    _root->addLayout(row, 1);
}

// The shared body of the two chooser screens. It adds no header, so the caller adds one first.
void HomeView::buildChooser(const QString& text, const QString& firstLabel, bool firstActive,
                            std::function<void()> first, const QString& secondLabel, bool secondActive,
                            std::function<void()> second) {
    _root->addWidget(homeViewText(text, this, QStringLiteral("#BDBDBD")));
    auto* row = new QHBoxLayout;
    row->addWidget(new PanelCircleButton(pointingGlyphIcon(QStringLiteral("✎")), firstLabel, std::nullopt,
                                         kHomeViewAccent, firstActive, std::move(first), this));
    row->addWidget(new PanelCircleButton(pointingGlyphIcon(QStringLiteral("◎")), secondLabel, std::nullopt,
                                         kHomeViewAccent, secondActive, std::move(second), this));
    _root->addLayout(row, 1);
}

void HomeView::buildPlateSolve() {
    _root->addWidget(header(_model->title(), false, false, {}, {}));
    _root->addWidget(homeViewText(_model->plateSolveStatus(), this, QStringLiteral("#BDBDBD")));
    const bool solving = _model->solving();
    // While a solve runs, the button gets an empty callback, so a tap can't start a second one
    // from here.
    std::function<void()> onTap;
    if (!solving) onTap = [this] { _model->runPlateSolveSync(); };
    auto* row = new QHBoxLayout;
    row->addWidget(new PanelCircleButton(pointingGlyphIcon(QStringLiteral("▤")), _model->solveButtonLabel(),
                                         std::nullopt, kHomeViewAccent, _model->solveButtonActive(), std::move(onTap),
                                         this));
    _root->addLayout(row, 1);
}

void HomeView::buildSolarList() {
    _root->addWidget(header(_model->title(), false, false, {}, {}));
    // Made with no key and no storage, so unlike the constellation and star lists this one keeps
    // no scroll offset between rebuilds.
    auto* list = new PointingList(QString(), nullptr, this, this);
    for (const HomeSolarRow& row : _model->solarRows()) {
        // Copied for the action, which outlives the row the loop refers to.
        const TrackedObject kind = row.kind;
        list->addRow(pointingListRow(row.sideLabel, row.label, row.rightLabel, row.synced, list),
                     [this, kind] { _model->selectBody(kind); });
    }
    _root->addWidget(list, 1);
}

void HomeView::buildSolarDetail() {
    const std::optional<HomeSolarRow> row = _model->selectedBodyRow();
    const std::optional<HomeSolarDetail> detail = _model->solarDetail();
    // If the selected body has no row or no detail, the list is shown instead, though the model's
    // screen stays solarDetail. This has to happen before a header is added, because
    // buildSolarList() adds its own.
    if (!row || !detail) {
        buildSolarList();
        return;
    }
    // The sync button appears only when the body has coordinates to sync to.
    _root->addWidget(header(row->name, row->hasCoordinates, row->synced, QStringLiteral("Sync to ") + row->name,
                            [this] { _model->syncSelectedBody(); }));
    const QString glyph = row->kind == TrackedObject::moon  ? QStringLiteral("☾")
                          : row->kind == TrackedObject::sun ? QStringLiteral("☀")
                                                            : QStringLiteral("◍");
    auto* icon = homeViewText(glyph, this, row->synced ? QStringLiteral("#66BB6A") : QStringLiteral("#E0E0E0"));
    // The label's style sheet sets colours only, so the font size given here holds.
    QFont big = icon->font();
    big.setPixelSize(44);
    icon->setFont(big);
    _root->addWidget(icon, 1);
    _root->addWidget(homeViewText(detail->altitudeLine, this,
                                  detail->belowHorizon ? QStringLiteral("#FF9800") : QStringLiteral("#E0E0E0")));
    _root->addWidget(homeViewText(detail->hint, this, QStringLiteral("#BDBDBD")));
}

void HomeView::buildConstellationList() {
    _root->addWidget(header(_model->title(), false, false, {}, {}));
    // This and the empty case below return without recording a list, so the next change of the
    // model builds the screen anew.
    if (_model->loadingList()) {
        _root->addWidget(homeViewText(QStringLiteral("Loading…"), this), 1);
        return;
    }
    if (_model->constellationList().isEmpty()) {
        _root->addWidget(homeViewText(QStringLiteral("No constellations within ±6h of LST"), this), 1);
        return;
    }
    auto* list = new PointingList(QStringLiteral("sync_constellation_list"), _storage, this, this);
    _constellationRows = constellationRows();
    for (qsizetype i = 0; i < _constellationRows.size(); ++i) {
        const QStringList& texts = _constellationRows[i];
        // The action holds the name, not a row number or a reference, because
        // refreshConstellationList() replaces the cached rows while the actions stay.
        const QString name = texts[1];
        list->addRow(pointingListRow(texts[0], name, texts[2], false, list),
                     [this, name] { _model->openConstellation(name); });
    }
    _root->addWidget(list, 1);
    // Called once all rows are in: a shorter list couldn't scroll to a stored place further down.
    list->restoreScroll();
    // List, title and rows together record what is on screen, for refreshConstellationList() to
    // compare with.
    _constellationList = list;
    _constellationTitle = _model->title();
}

// Both the build and the refresh take their texts from here, so a row differs only when its
// visible text does. The two figures are left empty unless the sidereal time, a brightest star and
// its hour angle are all known.
QList<QStringList> HomeView::constellationRows() const {
    QList<QStringList> rows;
    const bool withLst = _model->listLst().has_value();
    for (const SyncConstellationEntry& entry : _model->constellationList()) {
        const bool labelled = withLst && entry.brightest && entry.hourAngle;
        rows << QStringList{labelled ? skyListSideLabel(*entry.hourAngle) : QString(), entry.name,
                            labelled ? skyListHaLabel(*entry.hourAngle) : QString()};
    }
    return rows;
}

// Names are compared place by place. If two constellations swap places, the list is built anew; if
// only one hour angle changes, that single row is replaced.
bool HomeView::refreshConstellationList() {
    PointingList* list = _constellationList.data();
    if (!list || _model->screen() != HomeViewScreen::constellationList || _model->loadingList() ||
        _model->title() != _constellationTitle)
        return false;
    const QList<QStringList> rows = constellationRows();
    // The widget's own count is checked as well, because the rows are fetched from it by index
    // below.
    if (rows.size() != _constellationRows.size() || rows.size() != list->count()) return false;
    // All names are checked before a row is touched, so a false result leaves the list as it was.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i][1] != _constellationRows[i][1]) return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == _constellationRows[i]) continue;
        // The item, its action and the list's place stay; only its row is drawn anew.
        list->setItemWidget(list->item(int(i)), pointingListRow(rows[i][0], rows[i][1], rows[i][2], false, list));
    }
    // Without this, a figure that goes from A to B and back to A would match the old cache, and B
    // would stay on screen.
    _constellationRows = rows;
    return true;
}

void HomeView::buildConstellationDetail() {
    const QString name = _model->selectedConstellation().value_or(QString());
    // The sync button is there only while a star is selected.
    _root->addWidget(header(name, _model->selectedStar().has_value(), _model->selectedStarIsSynced(),
                            QStringLiteral("Sync to selected star"), [this] { _model->confirmSyncSelectedStar(); }));
    auto* row = new QHBoxLayout;
    if (_model->loadingStars()) {
        row->addWidget(homeViewText(QStringLiteral("Loading…"), this), 1);
    } else if (_model->constellationStars().isEmpty()) {
        row->addWidget(homeViewText(QStringLiteral("No bright stars"), this), 1);
    } else {
        // The key carries the constellation's name, so each constellation has its own scroll
        // offset.
        auto* list = new PointingList(QStringLiteral("sync_stars_") + name, _storage, this, this);
        const std::optional<BrightStar>& selected = _model->selectedStar();
        for (const BrightStar& star : _model->constellationStars()) {
            // Compared by star id, so the mark follows the star wherever it stands in the list.
            const bool isSelected = selected && selected->starId() == star.starId();
            list->addRow(pointingListRow({}, star.displayName(), {}, isSelected, list),
                         [this, star] { _model->selectStar(star); });
        }
        row->addWidget(list, 1);
        list->restoreScroll();
    }
    // For the 220 px box this is 220 - 48 - 12 = 160. The 48 is the header; the 12 covers the root
    // layout's bottom margin of 6 and spacing of 4.
    const int side = HomeSyncModel::kBoxHeight - 48 - 12;
    auto* map = new HomeViewMiniMap(_model->miniMapStars(), _model->selectedStar(), _model->magnitudeLimit(),
                                    _model->loadingStars(), [this] { _model->cycleMiniMapMagnitude(); }, this);
    map->setFixedSize(side, side);
    row->addWidget(map);
    _root->addLayout(row, 1);
}
