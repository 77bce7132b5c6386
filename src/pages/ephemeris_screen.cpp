#include "pages/ephemeris_screen.h"

#include "charts/ephemeris_info.h"
#include "charts/grid_painter.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "device/vantrel_client.h"
#include "pages/ephemeris_display_frame.h"
#include "pages/ephemeris_page_inputs.h"
#include "pane/sky_browser_panel.h"
#include "platform/debug_log.h"
#include "shell/app_ephemeris_services.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kEphemerisPageSideInset = 12;
constexpr int kEphemerisPageTopInset = 8;
constexpr int kEphemerisPageBottomInset = 12;
constexpr int kEphemerisPageGap = 12;
constexpr double kEphemerisMainAspect = 4.0 / 3.0;
constexpr double kEphemerisSubAspect = 10.0 / 9.0;
const QColor kEphemerisPageBackground(0x0c, 0x10, 0x18);

const QString kEphemerisMainLoadingText = QStringLiteral("Loading Main Display...");
const QString kEphemerisSubLoadingText = QStringLiteral("Loading Sub Display...");

template <typename T>
T* ephemerisContentAs(EphemerisDisplayFrame* frame) {
    return frame ? qobject_cast<T*>(frame->content()) : nullptr;
}

// The placeholder of `text` in the frame, kept when it is already there.
void ephemerisShowPlaceholder(EphemerisDisplayFrame* frame, const QString& text) {
    if (auto* shown = ephemerisContentAs<EphemerisLoadingPlaceholder>(frame); shown && shown->text() == text) return;
    frame->setContent(new EphemerisLoadingPlaceholder(text));
}

// The chart view in the frame, kept across builds so the last picture stays until the next is
// painted.
SkyChartView* ephemerisChartIn(EphemerisDisplayFrame* frame, const QString& name) {
    auto* chart = ephemerisContentAs<SkyChartView>(frame);
    if (chart && chart->objectName() == name) return chart;
    chart = new SkyChartView;
    chart->setObjectName(name);
    frame->setContent(chart);
    return chart;
}

} // namespace

EphemerisScreen::EphemerisScreen(PositionsCallback onPositionsUpdate, EphemerisDisplayMode mode, double longitude,
                                 double latitude, double elevation, double, DateTime time, bool hasPreInitializedValues,
                                 bool isEngine, QWidget* parent)
    : QWidget(parent), _onPositionsUpdate(std::move(onPositionsUpdate)), _mode(mode), _longitude(longitude),
      _latitude(latitude), _elevation(elevation), _time(time), _hasPreInitializedValues(hasPreInitializedValues),
      _isEngine(isEngine), _browserKeeper(std::make_shared<SkyBrowserKeeper>()) {
    setObjectName(isEngine ? QStringLiteral("ephemerisEngine") : QStringLiteral("ephemerisDisplay"));
    // Its paint fills it: the workspace beneath is not painted again for each change of a display.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _mainFrame = new EphemerisDisplayFrame(2, true, this);
    _mainFrame->setObjectName(QStringLiteral("mainDisplay"));
    _subFrame = new EphemerisDisplayFrame(1, false, this);
    _subFrame->setObjectName(QStringLiteral("subDisplay"));
    connect(_mainFrame, &EphemerisDisplayFrame::tapped, this, [this] { _onDisplayTapped(false); });
    connect(_subFrame, &EphemerisDisplayFrame::tapped, this, [this] { _onDisplayTapped(true); });

    // The cone follows the process-wide client's GoTo replies: a new client gets a new cone.
    _ensureCone();
    connect(&VantrelClient::instanceChanges(), &ChangeNotifier::changed, this, [this] {
        _ensureCone();
        _scheduleBuild();
    });

    EphemerisScreenInputs inputs;
    inputs.onPositionsUpdate = _onPositionsUpdate;
    inputs.displayMode = mode;
    inputs.longitude = longitude;
    inputs.latitude = latitude;
    inputs.elevation = elevation;
    inputs.time = time;
    inputs.hasPreInitializedValues = hasPreInitializedValues;
    inputs.isEngine = isEngine;
    _state = new EphemerisScreenState(std::move(inputs), appEphemerisServices(), this);
    connect(_state, &ChangeNotifier::changed, this, &EphemerisScreen::_scheduleBuild);
    _state->start();
    _scheduleBuild();
}

void EphemerisScreen::updateTrackedObject(const TrackedObjectUpdate& update) {
    _state->updateTrackedObject(update);
}

void EphemerisScreen::updateFromCamera(const CelestialPositionsPtr& positions) {
    if (positions) _state->updateFromCamera(*positions);
}

void EphemerisScreen::setDisplayMode(EphemerisDisplayMode mode) {
    _mode = mode;
}

SkyChartView* EphemerisScreen::mainChart() const {
    return ephemerisContentAs<SkyChartView>(_mainFrame);
}

SkyChartView* EphemerisScreen::riseSetChart() const {
    return ephemerisContentAs<SkyChartView>(_subFrame);
}

EphemerisInfo* EphemerisScreen::dataCard() const {
    if (auto* card = ephemerisContentAs<EphemerisInfo>(_subFrame)) return card;
    if (auto* scroll = ephemerisContentAs<QScrollArea>(_subFrame)) return qobject_cast<EphemerisInfo*>(scroll->widget());
    return nullptr;
}

bool EphemerisScreen::showsMainPlaceholder() const {
    return ephemerisContentAs<EphemerisLoadingPlaceholder>(_mainFrame) != nullptr;
}

bool EphemerisScreen::showsSubPlaceholder() const {
    return ephemerisContentAs<EphemerisLoadingPlaceholder>(_subFrame) != nullptr;
}

bool EphemerisScreen::showsDataCardError() const {
    auto* label = ephemerisContentAs<QLabel>(_subFrame);
    return label && label->objectName() == QLatin1String("dataCardError");
}

TelescopeConeAnimation* EphemerisScreen::coneAnimation() const {
    return _cone;
}

void EphemerisScreen::_ensureCone() {
    if (_cone) {
        _cone->dispose();
        _cone->deleteLater();
        _cone = nullptr;
    }
    if (VantrelClient::isInitialized()) _cone = new TelescopeConeAnimation(this);
}

void EphemerisScreen::_scheduleBuild() {
    if (_buildPending) return;
    _buildPending = true;
    // One build for all the changes of one turn; a hidden page builds when it is shown.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_buildPending && isVisible()) build();
        },
        Qt::QueuedConnection);
}

void EphemerisScreen::showEvent(QShowEvent*) {
    build();
}

void EphemerisScreen::build() {
    _buildPending = false;
    if (!_state->isMounted()) return;
    ++_builds;
    try {
        _aimAndSeedCone();
        _buildMainDisplay();
        _buildSubDisplay();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("EphemerisScreen: build failed: ") + QString::fromUtf8(error.what()));
    }
}

void EphemerisScreen::_aimAndSeedCone() {
    if (!_cone) return;
    _cone->setTarget(_state->telescopeTargetHA());
    if (const std::optional<ConeSeed> seed = _state->liveSlewConeSeed()) {
        std::optional<DateTime::Duration> total;
        if (seed->totalSeconds) total = std::chrono::seconds(*seed->totalSeconds);
        _cone->adoptMidSlewIfNeeded(std::chrono::seconds(seed->remainingSeconds), seed->startHA, total);
    }
}

void EphemerisScreen::_buildMainDisplay() {
    if (_state->isMainDisplayLoading()) {
        ephemerisShowPlaceholder(_mainFrame, kEphemerisMainLoadingText);
        return;
    }
    ephemerisChartIn(_mainFrame, QStringLiteral("mainChart"))
        ->setChart(GridPainter(ephemerisMainDisplayInputs(*_state, _cone)));
}

bool EphemerisScreen::_subDisplayIsBrowser() const {
    // With nothing tracked the card is the sky browser as well: its controls take every press.
    const TrackedObject tracked = _state->context().trackedObject;
    return (tracked == TrackedObject::home || tracked == TrackedObject::none) && _state->showGeocentric();
}

void EphemerisScreen::_buildSubDisplay() {
    _subFrame->setTapEnabled(!_subDisplayIsBrowser());
    if (_state->isSubDisplayLoading()) {
        ephemerisShowPlaceholder(_subFrame, kEphemerisSubLoadingText);
        return;
    }
    if (_state->showRiseSet())
        _buildRiseSetView();
    else
        _buildEphemerisData();
}

void EphemerisScreen::_buildRiseSetView() {
    ephemerisChartIn(_subFrame, QStringLiteral("riseSetChart"))->setChart(GridPainter(ephemerisRiseSetInputs(*_state)));
}

void EphemerisScreen::_buildEphemerisData() {
    EphemerisInfoInputs inputs;
    try {
        inputs = ephemerisDataCardInputs(*_state);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _buildEphemerisData: ") + QString::fromUtf8(error.what()));
        if (showsDataCardError()) return;
        auto* notice = new QLabel(QStringLiteral("Error loading ephemeris data"));
        notice->setObjectName(QStringLiteral("dataCardError"));
        notice->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
        notice->setContentsMargins(12, 12, 12, 12);
        notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notice->setWordWrap(true);
        _subFrame->setContent(notice);
        return;
    }

    inputs.browserKeeper = _browserKeeper;
    const EphemerisInfo::Layout layout = EphemerisInfo::layoutFor(inputs.objectKind);
    if (layout == EphemerisInfo::Layout::skyBrowser) {
        // The browser keeps its fields, focus and lists while the card stays: only its clock and
        // site follow.
        auto* card = ephemerisContentAs<EphemerisInfo>(_subFrame);
        if (card && card->layout() == layout) {
            if (auto* browser = card->findChild<SkyBrowserPanel*>())
                browser->state().setInputs({inputs.time, inputs.latitude, inputs.longitude, inputs.lst, inputs.onPreview});
            return;
        }
        _subFrame->setContent(new EphemerisInfo(std::move(inputs)));
        return;
    }

    // The table and the object cards are taller than the box on a small page: they scroll, and the
    // scroll position outlives the card's rebuilds.
    auto* scroll = ephemerisContentAs<QScrollArea>(_subFrame);
    if (!scroll) {
        scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("dataCardScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The box takes the keyboard; the wheel still scrolls.
        scroll->setFocusPolicy(Qt::NoFocus);
        // Transparent without a style sheet: one here would send each of the card's labels
        // through style-sheet polishing at every build of the card.
        scroll->viewport()->setAutoFillBackground(false);
        _subFrame->setContent(scroll);
    }
    auto* previous = qobject_cast<EphemerisInfo*>(scroll->widget());
    if (previous && previous->refresh(inputs)) return;
    const int offset = scroll->verticalScrollBar()->value();
    EphemerisInfo* card = nullptr;
    if (_keptCard && _keptCard->refresh(inputs)) card = std::exchange(_keptCard, nullptr);
    if (previous && previous->layout() != layout) {
        // Another layout: the card stays, hidden, for when its shape comes back.
        scroll->takeWidget();
        previous->hide();
        previous->setParent(this);
        if (_keptCard) _keptCard->deleteLater();
        _keptCard = previous;
        previous = nullptr;
    }
    if (!card) {
        EphemerisInfo::KeptPortrait portrait;
        if (previous) portrait = previous->takePortrait();
        card = new EphemerisInfo(std::move(inputs), nullptr, std::move(portrait));
    }
    scroll->setWidget(card);
    card->show();
    // The scroll area fills what it is given; the card is drawn over the page's dark box.
    card->setAutoFillBackground(false);
    // The new card's height reaches the scroll bar through posted layout requests: handled now, the
    // old offset is in range again before anything is painted.
    QCoreApplication::sendPostedEvents(card, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(scroll, QEvent::LayoutRequest);
    scroll->verticalScrollBar()->setValue(offset);
}

void EphemerisScreen::_onDisplayTapped(bool subDisplay) {
    if (subDisplay && _subDisplayIsBrowser()) return;
    _state->cycleViewSet();
}

void EphemerisScreen::resizeEvent(QResizeEvent*) {
    _layoutDisplays();
}

void EphemerisScreen::_layoutDisplays() {
    // The column's width, or less where the page is too short for both boxes at their ratios.
    const double across = width() - 2.0 * kEphemerisPageSideInset;
    const double down = height() - kEphemerisPageTopInset - kEphemerisPageGap - kEphemerisPageBottomInset;
    const double w = std::max(0.0, std::min(across, down / (1.0 / kEphemerisMainAspect + 1.0 / kEphemerisSubAspect)));
    const int boxWidth = int(std::floor(w));
    const int left = (width() - boxWidth) / 2;
    const int mainHeight = int(std::round(boxWidth / kEphemerisMainAspect));
    const int subHeight = int(std::round(boxWidth / kEphemerisSubAspect));
    _mainFrame->setGeometry(left, kEphemerisPageTopInset, boxWidth, mainHeight);
    _subFrame->setGeometry(left, kEphemerisPageTopInset + mainHeight + kEphemerisPageGap, boxWidth, subHeight);
}

void EphemerisScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kEphemerisPageBackground);
}
