/*
 * Drives the page between two faces: while the state reports loading, rebuild lays out the painted
 * status card; afterwards it builds the workspace and hides the card. State changes and window
 * resizes both end in rebuild, which calls buildWorkspace to create missing pages, drop unneeded
 * ones and place the rest. User actions go the other way: taps, swipes and the Reconnect button
 * call the shared state, whose signals bring the new picture back. Callbacks handed to the pages
 * hold that state weakly. The first showing is spread over several event loop turns, and the
 * destructor detaches the page from the state before disposing of it.
 */
#include "pages/initialization_screen.h"

#include "charts/ephemeris_info.h"
#include "pages/ephemeris_screen.h"
#include "pane/pane_picture_loader.h"
#include "pane/camera_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "platform/idle_turns.h"
#include "shell/app_workspace_services.h"
#include "shell/camera_pane_side.h"
#include "shell/celestial_positions_notifier.h"
#include "widgets/after_next_paint.h"
#include "widgets/chat_views.h"
#include "widgets/snack_bar.h"
#include "widgets/workspace_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

// Reparenting hides a widget in Qt and resets its position, so an unchanged parent is left alone
// to avoid flicker on each rebuild. Callers must set the geometry and show the widget again after
// a real move.
void moveTo(QWidget* widget, QWidget* parent) {
    if (widget->parentWidget() != parent) widget->setParent(parent);
}

constexpr int kTitleHeight = 24;
constexpr int kBannerHeight = 22;
constexpr int kLinkStripHeight = 30;
// The strip is red while the link is lost, green when it is back.
const QColor kLinkAlarmColour(0x8b, 0x00, 0x00);
const QColor kLinkGoodColour(0x1b, 0x5e, 0x20);
// Alpha 179 of 255 is about 70 percent white.
const QColor kDimWhite(255, 255, 255, 179);

// The status card: spinner, "Initializing...", the card of status rows, "Clear Sky!".
class StatusCardContent : public QWidget {
public:
    explicit StatusCardContent(const InitializationScreenState& state, QWidget* parent)
        : QWidget(parent), _state(state), _spin(new QTimer(this)) {
        connect(_spin, &QTimer::timeout, this, [this] {
            // Thirty degrees every 80 ms makes a full turn in 12 ticks, or 960 ms. Only the 40 by
            // 40 square around the arc is repainted, which leaves room for the 3 pixel pen around
            // the 32 pixel circle, so the rows are not drawn again on a tick.
            _angle = (_angle + 30) % 360;
            update(QRect(width() / 2 - 20, 8, 40, 40));
        });
        _spin->start(80);
    }

    // The terms add up to 482 pixels, with room for 11 rows of 26. A card of 11 rows with its
    // closing line ends at 100 + 36 + 286 + 36 = 458, so it fits; a longer card needs a larger
    // count here, or its end falls outside the scrolled widget.
    static int contentHeight() { return 56 + 32 + 12 + 36 + 11 * 26 + 12 + 32 + 16; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const StatusCard& card = _state.statusCard();
        const qreal w = width();
        p.setPen(QPen(QColor(0xFF, 0xD6, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // angle therefore turns the spinner clockwise, and the 270 degree span leaves a quarter
        // open.
        p.drawArc(QRectF(w / 2 - 16, 12, 32, 32), -_angle * 16, 270 * 16);
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 56, w, 32), Qt::AlignCenter, QStringLiteral("Initializing..."));

        // The height follows the painting below: 36 for the header, 26 for each row, then 36 for
        // the closing line or 12 as bottom margin. A change to the row step or header height must
        // be made in both places and in contentHeight.
        const QRectF cardRect(8, 100, w - 16, 36 + card.rows.size() * 26 + (card.clearSky ? 36 : 12));
        p.setPen(QColor(255, 255, 255, 31));
        p.setBrush(QColor(255, 255, 255, 15));
        p.drawRoundedRect(cardRect, 10, 10);
        paintStatusIcon(p, card.headerIcon, QRectF(cardRect.left() + 14, cardRect.top() + 9, 18, 18),
                        statusColour(card.headerColour));
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(cardRect.left() + 40, cardRect.top(), cardRect.width() - 48, 36), Qt::AlignVCenter,
                   QStringLiteral("Orvane Labs Status"));
        font.setPixelSize(13);
        font.setBold(false);
        p.setFont(font);
        const QFontMetrics metrics(font);
        qreal y = cardRect.top() + 36;
        for (const StatusRow& row : card.rows) {
            paintStatusIcon(p, row.icon, QRectF(cardRect.left() + 14, y + 5, 16, 16), kDimWhite);
            p.setPen(kDimWhite);
            p.drawText(QRectF(cardRect.left() + 36, y, 110, 26), Qt::AlignVCenter, row.label);
            p.drawText(QRectF(cardRect.left() + 146, y, 12, 26), Qt::AlignVCenter, QStringLiteral(": "));
            p.setPen(statusColour(row.colour));
            // The value gets what is left after the label and colon columns and a 12 pixel margin.
            // With a widget 600 wide the card spans 8 to 592, so the value has 592 - 12 - 166 =
            // 414 pixels before it is elided.
            const int valueWidth = int(cardRect.right() - 12 - (cardRect.left() + 158));
            p.drawText(QRectF(cardRect.left() + 158, y, valueWidth, 26), Qt::AlignVCenter,
                       metrics.elidedText(row.value, Qt::ElideRight, valueWidth));
            y += 26;
        }
        // After the loop y stands just below the last row, so this line falls within the extra 36
        // pixels that cardRect gained for it.
        if (card.clearSky) {
            p.setPen(statusColour(StatusColour::yellow));
            p.drawText(QRectF(cardRect.left(), y, cardRect.width(), 30), Qt::AlignCenter, QStringLiteral("Clear Sky!"));
        }
    }

private:
    // Held by reference and read at paint time, so a plain update() is enough to show new rows.
    // The state must outlive every paint of this widget.
    const InitializationScreenState& _state;
    QTimer* _spin;
    int _angle = 0;
};

// The titles over the pages of a side-by-side row, or the tab layout's two icon tabs.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* parent) : QWidget(parent) {}

    // These members are plain inputs that buildWorkspace fills in; setting them paints nothing, so
    // an update() has to follow.
    std::function<void(int)> onTabPressed;
    PageLayout layout = PageLayout::triplePage;
    QStringList titles;
    bool cameraOnRight = false;
    int tabIndex = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        font.setPixelSize(13);
        p.setFont(font);
        if (layout == PageLayout::singleSwipe) {
            for (int tab = 0; tab < 2; ++tab) {
                const QRectF share(tab * width() / 2.0, 0, width() / 2.0, height());
                const QColor colour = tab == tabIndex ? Qt::white : QColor(255, 255, 255, 120);
                paintTitleIcon(p, tab == 0 ? TitleIcon::camera : TitleIcon::computer,
                               QRectF(share.center().x() - 9, 2, 18, 18), colour);
                if (tab == tabIndex) p.fillRect(QRectF(share.left(), height() - 2, share.width(), 2), Qt::white);
            }
            return;
        }
        // The division is done in floating point so that the shares add up to the full width:
        // three titles over 1000 pixels get 333.3 each. With no titles the loop below does not run
        // and the quotient is unused.
        const qreal share = width() / qreal(titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            const QRectF box(i * share, 0, share, height());
            const bool first = i == 0, last = i == titles.size() - 1;
            p.setPen(kDimWhite);
            // Titles between the two outer ones are centred without an icon. A lone title counts
            // as first and takes the left form.
            if (!first && !last) {
                p.drawText(box, Qt::AlignCenter, titles[i]);
                continue;
            }
            const bool cameraTitle = titles[i] == QLatin1String("Camera");
            const qreal textWidth = QFontMetricsF(font).horizontalAdvance(titles[i]);
            // The 22 pixels are a 16 pixel icon and a 6 pixel gap. For a 50 pixel label centred at
            // 200, the group is 72 wide and starts at 164: on the left title the icon is at 164
            // and the text at 186, on the right one the text is at 164 and the icon at 220.
            const qreal total = textWidth + 22;
            qreal x = box.center().x() - total / 2;
            const TitleIcon icon = cameraTitle ? TitleIcon::camera : TitleIcon::computer;
            // The icon stands before the label on the left title and after it on the right one.
            if (first) {
                paintTitleIcon(p, icon, QRectF(x, 4, 16, 16), kDimWhite);
                p.drawText(QRectF(x + 22, 0, textWidth + 1, height()), Qt::AlignVCenter, titles[i]);
            } else {
                p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter, titles[i]);
                paintTitleIcon(p, icon, QRectF(x + textWidth + 6, 4, 16, 16), kDimWhite);
            }
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The left half selects tab 0 and the right half tab 1; at a width of 400, x = 199 gives 0
        // and x = 200 gives 1. Clicks on the tab name button, a child over the middle of the bar,
        // go to that button instead and toggle the tab.
        if (layout == PageLayout::singleSwipe && onTabPressed)
            onTabPressed(event->position().x() < width() / 2.0 ? 0 : 1);
    }
};

// The two tabs of the tab layout; a horizontal drag changes the tab.
class TabView : public QWidget {
public:
    explicit TabView(QWidget* parent) : QWidget(parent) {}
    std::function<void()> onSwipe;

protected:
    void mousePressEvent(QMouseEvent* event) override { _pressX = event->position().x(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only the horizontal distance between press and release counts, and it must exceed 60
        // pixels, so shorter movements remain ordinary clicks. The direction is ignored, because
        // with two tabs either way leads to the other one.
        if (std::abs(event->position().x() - _pressX) > 60 && onSwipe) onSwipe();
    }

private:
    qreal _pressX = 0;
};

// The background strip over the title bar while the application is in the background.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF, 0x98, 0x00));
        const QString text = QStringLiteral("Background Processing Active");
        QFont font = p.font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // The 20 pixels are the 14 pixel clock and a 6 pixel gap, so icon and text are centred as
        // one group.
        const qreal x = (width() - textWidth - 20) / 2;
        paintTitleIcon(p, TitleIcon::clock, QRectF(x, (height() - 14) / 2.0, 14, 14), Qt::black);
        p.setPen(Qt::black);
        p.drawText(QRectF(x + 20, 0, textWidth + 1, height()), Qt::AlignVCenter, text);
    }
};

QImage renderTwice(QWidget* widget) {
    // The image has twice the widget's size in pixels. A ratio of 2 makes the widget, painting in
    // its own coordinates, fill it at double sharpness: 400 by 300 becomes 800 by 600.
    QImage image(widget->size() * 2, QImage::Format_RGBA8888);
    image.setDevicePixelRatio(2.0);
    // A new QImage holds uninitialised pixels, so parts the widget does not paint would otherwise
    // show garbage.
    image.fill(Qt::transparent);
    widget->render(&image);
    // Back to 1, so that whoever receives the image sees its size as plain pixels and does not
    // draw it at half size.
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

// The state is made first, with the application's own services when none are passed. The frame's
// widgets are then created once, as children of this page, and stay for its lifetime; the camera
// pane and the ephemeris pages are left to buildWorkspace.
InitializationScreen::InitializationScreen(double latitude, double longitude, double altitude,
                                           std::shared_ptr<WorkspaceServices> services, QWidget* parent)
    : QWidget(parent),
      _state(InitializationScreenState::create(
          latitude, longitude, altitude, services ? std::move(services) : std::make_shared<AppWorkspaceServices>())),
      _workspace(new QWidget(this)), _banner(new Banner(_workspace)), _linkStrip(new QWidget(_workspace)),
      _linkText(new QLabel(_linkStrip)), _reconnect(new QPushButton(QStringLiteral("Reconnect"), _linkStrip)),
      _titleBar(new TitleBar(_workspace)),
      _tabName(new QPushButton(_titleBar)), _body(new QWidget(_workspace)), _tabs(new TabView(_body)),
      _cameraTab(new QWidget(_tabs)), _ephemerisTab(new QWidget(_tabs)), _offstage(new QWidget(_body)) {
    setObjectName(QStringLiteral("initializationScreen"));
    // Its paint fills it: nothing beneath is painted again when a part of the workspace changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The camera pane's displays come with the workspace, after the status card.
    preloadPanePlaceholders();
    // And its strip's symbols, then the chat panel's and the data card's fonts, while the status card shows.
    prepareStripSymbols(this, [this] { prepareChatGlyphs(this, [this] { prepareEphemerisCardFonts(this); }); });
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new StatusCardContent(*_state, scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    _statusCard = scroll;
    _workspace->setObjectName(QStringLiteral("workspace"));
    _workspace->hide();
    // A hidden one pixel parent where the engine page is kept in the tab layout, so that it exists
    // without appearing.
    _offstage->setGeometry(0, 0, 1, 1);
    _offstage->hide();
    _tabName->setFlat(true);
    _tabName->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-size: 13px; }"));
    connect(_tabName, &QPushButton::clicked, this, [this] { _state->toggleTab(); });
    _linkStrip->setObjectName(QStringLiteral("linkStrip"));
    _linkStrip->setAutoFillBackground(true);
    _linkText->setObjectName(QStringLiteral("linkStripText"));
    _reconnect->setObjectName(QStringLiteral("reconnectButton"));
    _reconnect->setFocusPolicy(Qt::StrongFocus);
    auto* stripLayout = new QHBoxLayout(_linkStrip);
    stripLayout->setContentsMargins(12, 2, 8, 2);
    stripLayout->addWidget(_linkText, 1);
    stripLayout->addWidget(_reconnect);
    _linkStrip->hide();
    connect(_reconnect, &QPushButton::clicked, this, [this] { _state->reconnectNow(); });
    static_cast<TitleBar*>(_titleBar)->onTabPressed = [this](int tab) { _state->setTabIndex(tab); };
    static_cast<TabView*>(_tabs)->onSwipe = [this] { _state->toggleTab(); };

    connect(_state.get(), &InitializationScreenState::changed, this, &InitializationScreen::rebuild);
    // A change of the camera pane's inputs alone goes straight to the pane and skips the full
    // layout that changed causes.
    connect(_state.get(), &InitializationScreenState::cameraPaneInputsChanged, this,
            &InitializationScreen::updateCameraPane);
    // A bar already on screen is taken down before the question is put up. The action keeps only a
    // weak reference, so pressing Yes after the state is gone does nothing.
    connect(_state.get(), &InitializationScreenState::exitPromptShown, this, [this] {
        SnackBar::hideCurrent();
        SnackBar::showWithAction(
            QStringLiteral("Do you want to exit?"), QStringLiteral("Yes"),
            [state = std::weak_ptr(_state)] {
                if (auto s = state.lock()) s->exitAppFromBackPrompt();
            },
            InitializationScreenState::kExitPromptMs);
    });
    connect(_state.get(), &InitializationScreenState::exitPromptEnded, this, [] { SnackBar::hideCurrent(); });
    connect(_state.get(), &InitializationScreenState::failureMessage, this,
            [](const QString& text, int durationMs) { SnackBar::show(text, durationMs); });
    // The signals are connected and the capture target set before start(), so what the start-up
    // emits finds its receivers. The rebuild in between puts the first view in place.
    _state->setCapture(this);
    rebuild();
    _state->start();
}

InitializationScreen::~InitializationScreen() {
    // The state is shared and can outlive this page, so both raw pointers are withdrawn before
    // dispose(). The engine page is a child widget and is only deleted later, by the QWidget
    // destructor.
    _state->setCapture(nullptr);
    _state->setEphemerisEngine(nullptr);
    _state->dispose();
}

bool InitializationScreen::mayCloseOnBack() {
    // During the start-up the back action leaves like on any page; afterwards it asks first. With
    // the link lost it leaves too, back towards the connection screen.
    if (_state->isLoading() || _state->linkLost()) return true;
    // Reached only once neither case above applies, so during start-up or with the link lost
    // onWillPop is not called.
    return _state->onWillPop();
}

QStringList InitializationScreen::titleTexts() const {
    const auto* bar = static_cast<const TitleBar*>(_titleBar);
    // In the tab layout the bar paints icons, not its titles list, so the text on screen is that
    // of the name button.
    if (bar->layout == PageLayout::singleSwipe) return {_tabName->text()};
    return bar->titles;
}

bool InitializationScreen::bannerShown() const {
    // isHidden reads the banner's own flag, whereas isVisible would also be false whenever the
    // workspace around it is hidden.
    return !_banner->isHidden();
}

void InitializationScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Both branches must fill the whole rectangle, since the opaque paint attribute stops Qt from
    // clearing it first.
    if (_state->isLoading()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.fillRect(rect(), QColor(0x0a, 0x0a, 0x0c));
}

void InitializationScreen::resizeEvent(QResizeEvent*) {
    rebuild();
}

void InitializationScreen::rebuild() {
    if (_state->isLoading()) {
        // Above 600 pixels the card takes the middle half of the window: at 1000 it is 500 wide
        // and starts at 250. At 600 or less it takes the full width.
        const int columnWidth = width() > 600 ? width() / 2 : width();
        _statusCard->setGeometry((width() - columnWidth) / 2, 0, columnWidth, height());
        // The scroll area does not resize its widget by itself, so the width follows the column
        // here while the height stays fixed and scrolls in a low window.
        static_cast<QScrollArea*>(_statusCard)->widget()->resize(columnWidth, StatusCardContent::contentHeight());
        _statusCard->show();
        // When only the rows have changed the size stays the same and resize causes no paint, so
        // one is asked for.
        static_cast<QScrollArea*>(_statusCard)->widget()->update();
        // The shown flag is not reset here, so a return to loading after the first showing later
        // brings the workspace back at once, without the staged reveal.
        _workspace->hide();
        return;
    }
    if (!_workspaceShown) {
        // The first build is the heaviest: the workspace is made under the status card on the turn
        // after the start-up's last step (whose own work ends the turn that called here), takes the
        // card's place on the next turn and is painted on the one after, so no turn does two of them.
        if (!_workspaceShowQueued) {
            // Set before the steps are queued, so state changes and resizes arriving in the
            // meantime do not queue them twice.
            _workspaceShowQueued = true;
            runOneStepPerTurn(this, 2, [this](int step) {
                if (step == 0 && !_state->isLoading()) buildWorkspace();
                // Step 0 builds nothing if the state has gone back to loading. The missing camera
                // pane is the sign of that, and the build is made up for here because
                // showWorkspace relies on existing pages.
                if (step == 1 && !_cameraPane) buildWorkspace();
                if (step == 1) showWorkspace();
            });
        } else if (_cameraPane) {
            // Between the two steps the pages already exist, so a change arriving then is laid out
            // at once; before step 0 there is nothing to bring up to date.
            buildWorkspace();
        }
        return;
    }
    buildWorkspace();
    showWorkspace();
}

void InitializationScreen::showWorkspace() {
    // The first time, the row's pages come one at a time, each once the one before it has been
    // painted: together their first paint is longer than a turn may be.
    if (!_workspaceShown && _layout != PageLayout::singleSwipe) {
        // The count must be set before the build, which reads it to decide which pages to show.
        // The tab layout skips this, as its pages are not in a row.
        _pagesOnScreen = 1;
        buildWorkspace();
        // Registered before the workspace is shown below, so the first page's first paint is not
        // missed.
        revealNextPageAfterPaint();
    }
    _workspaceShown = true;
    _statusCard->hide();
    _workspace->show();
    update();
}

void InitializationScreen::revealNextPageAfterPaint() {
    const QList<QWidget*> pages = rowPageWidgets();
    // Ends the sequence when it is complete, when a switch of layout has left fewer pages than the
    // count (none at all in the tabs), or when the awaited page is gone. Setting -1 lets later
    // builds show the full row.
    if (_pagesOnScreen < 0 || _pagesOnScreen > pages.size() || !pages[_pagesOnScreen - 1]) {
        _pagesOnScreen = -1;
        return;
    }
    callAfterNextPaint(pages[_pagesOnScreen - 1], this, [this] {
        if (_pagesOnScreen < 0) return;
        ++_pagesOnScreen;
        // With three pages the count goes 1, 2 and then, on reaching 3, -1. The build that follows
        // shows the last page, and the next call returns at the guard.
        if (_pagesOnScreen >= rowPageWidgets().size()) _pagesOnScreen = -1;
        // Laid out again for the page it adds; only that page is painted.
        if (!_state->isLoading()) buildWorkspace();
        revealNextPageAfterPaint();
    });
}

QList<QWidget*> InitializationScreen::rowPageWidgets() const {
    QList<QWidget*> widgets;
    if (_layout == PageLayout::singleSwipe) return widgets;
    // The layout gives the order and this maps it to widgets. An entry is null while its page has
    // not been made, so callers need a finished build or a check of their own.
    for (const WorkspacePage page : WorkspaceLayout::rowPages(_layout, cameraPaneOnRight().value()))
        widgets << (page == WorkspacePage::cameraPane   ? static_cast<QWidget*>(_cameraPane)
                    : page == WorkspacePage::enginePage ? static_cast<QWidget*>(_engine)
                                                        : static_cast<QWidget*>(_second));
    return widgets;
}

// Can be run as often as needed: pages that exist are reused, and visibility, geometry and texts
// are set anew from the state and the window size. The pages must be made before the placing
// below, which uses them without null checks.
void InitializationScreen::buildWorkspace() {
    InitializationScreenState& s = *_state;
    _layout = InitializationScreenState::pageLayoutFor(size());
    const bool single = _layout == PageLayout::singleSwipe;
    const bool cameraOnRight = !single && cameraPaneOnRight().value();

    if (!_cameraPane) {
        // The pane gets its later inputs, including its size, from updateCameraPane at the end of
        // the build.
        _cameraPane = new CameraScreenWrapper(
            celestialPositionsNotifier().value(),
            [state = std::weak_ptr(_state)](const TrackedObjectUpdate& update) {
                if (auto st = state.lock()) st->handleTrackedObjectChanged(update);
            },
            {}, s.dslrInitialized(), s.ccdInitialized(), _body);
    }
    const auto page = [&](bool isEngine, EphemerisDisplayMode mode) {
        EphemerisScreen::PositionsCallback callback;
        // Only the engine page gets a callback that publishes positions to the state; the others
        // are given an empty function, so a snapshot is not reported more than once.
        if (isEngine)
            callback = [state = std::weak_ptr(_state)](const CelestialPositionsPtr& positions) {
                if (auto st = state.lock()) st->handlePositionsUpdate(positions);
            };
        return new EphemerisScreen(std::move(callback), mode, s.longitude(), s.latitude(), s.altitude(), 0,
                                   s.sessionStartUtc(), s.isInitialized(), isEngine, _body);
    };
    // With tabs the engine is off screen and a separate page does the displaying, so it takes the
    // normal mode. In a row it shows itself.
    const EphemerisDisplayMode engineMode = single ? EphemerisDisplayMode::normal : EphemerisDisplayMode::geoAndData;
    if (!_engine) {
        _engine = page(true, engineMode);
        // Registered once, as the same page serves every layout until the destructor withdraws it.
        s.setEphemerisEngine(_engine);
    }
    // Applied on each build, because an engine made for one layout is kept when the window changes
    // to another.
    _engine->setDisplayMode(engineMode);
    // The second page belongs to the three-page layout, the tab's display page to the tabs.
    if (_layout == PageLayout::triplePage && !_second) _second = page(false, EphemerisDisplayMode::altAzAndRiseSet);
    // The QPointer becomes null on deletion, so a return to three pages creates a new second page.
    // The tab page below follows the same rule.
    if (_layout != PageLayout::triplePage && _second) delete _second;
    if (single && !_tabPage) _tabPage = page(false, EphemerisDisplayMode::normal);
    if (!single && _tabPage) delete _tabPage;

    const int backgroundHeight = s.isInBackground() ? kBannerHeight : 0;
    const QString linkNotice = s.linkNotice();
    const int stripHeight = linkNotice.isEmpty() ? 0 : kLinkStripHeight;
    // The strips stack above the title bar. With both shown they take 22 + 30 = 52 pixels, so the
    // body starts at 52 + 24 = 76 and an 800 pixel window leaves it 724.
    const int bannerHeight = backgroundHeight + stripHeight;
    _workspace->setGeometry(rect());
    _banner->setGeometry(0, 0, width(), backgroundHeight);
    _banner->setVisible(backgroundHeight > 0);
    _linkStrip->setGeometry(0, backgroundHeight, width(), stripHeight);
    _linkText->setText(linkNotice);
    QPalette stripPalette = _linkStrip->palette();
    // The strip fills itself with the Window colour, and the label inherits the white text from
    // its parent's palette.
    stripPalette.setColor(QPalette::Window, s.linkNoticeIsGood() ? kLinkGoodColour : kLinkAlarmColour);
    stripPalette.setColor(QPalette::WindowText, Qt::white);
    _linkStrip->setPalette(stripPalette);
    // The notice that the link is back shows without the button. While an attempt is running the
    // button stays visible but cannot be pressed again.
    _reconnect->setVisible(s.linkLost());
    _reconnect->setEnabled(!s.isReconnecting());
    _linkStrip->setVisible(stripHeight > 0);
    _body->setGeometry(0, bannerHeight + kTitleHeight, width(), std::max(0, height() - bannerHeight - kTitleHeight));
    auto* bar = static_cast<TitleBar*>(_titleBar);
    bar->layout = _layout;
    bar->cameraOnRight = cameraOnRight;
    bar->tabIndex = s.tabIndex();
    bar->titles = WorkspaceLayout::rowTitles(_layout, cameraOnRight);

    if (single) {
        _titleBar->setGeometry(0, bannerHeight, width(), kTitleHeight);
        _tabName->setText(WorkspaceLayout::tabName(s.tabIndex()));
        // Measured after the new text is set, since the width depends on it. The button is 2
        // pixels lower in height than the bar, which keeps the current tab's underline uncovered.
        const QSize hint = _tabName->sizeHint();
        _tabName->setGeometry((width() - hint.width()) / 2, 0, hint.width(), kTitleHeight - 2);
        _tabName->show();
        _tabs->setGeometry(_body->rect());
        _tabs->show();
        for (QWidget* tab : {_cameraTab, _ephemerisTab})
            tab->setGeometry(_tabs->rect());
        moveTo(_cameraPane, _cameraTab);
        _cameraPane->setGeometry(_cameraTab->rect());
        moveTo(_tabPage, _ephemerisTab);
        _tabPage->setGeometry(_ephemerisTab->rect());
        // Exactly one of the two is visible: index 0 shows the camera, any other index the
        // ephemeris page.
        _cameraTab->setVisible(s.tabIndex() == 0);
        _ephemerisTab->setVisible(s.tabIndex() != 0);
        // Laid out but never shown: its tick keeps publishing while the tabs are on screen.
        moveTo(_engine, _offstage);
        _engine->setGeometry(0, 0, 1, 1);
        // Moving to a new parent has hidden these widgets, so they are shown explicitly. The
        // engine still does not appear, because its parent is hidden.
        _cameraPane->show();
        _tabPage->show();
        _engine->show();
    } else {
        _tabs->hide();
        _tabName->hide();
        // The row is never wider than the window, and a narrower frame is centred by the left
        // offset.
        const double frame = std::min<double>(width(), WorkspaceLayout::frameWidth(_layout, height(), 0));
        const int left = int((width() - frame) / 2);
        _titleBar->setGeometry(left, bannerHeight, int(frame), kTitleHeight);
        const QList<QWidget*> pages = rowPageWidgets();
        const double share = frame / pages.size();
        for (int i = 0; i < pages.size(); ++i) {
            QWidget* widget = pages[i];
            moveTo(widget, _body);
            // The width is the difference between two truncated edges, not a truncated share, so
            // neighbours meet without a gap. With left at 0 and a share of 333.3 the pages start
            // at 0, 333 and 666.
            widget->setGeometry(int(left + i * share), 0, int(left + (i + 1) * share) - int(left + i * share),
                                _body->height());
            // During the staged reveal the pages beyond the count are laid out but stay hidden.
            widget->setVisible(_pagesOnScreen < 0 || i < _pagesOnScreen);
        }
    }
    _titleBar->update();
    // Last, because it passes on the pane's size, which is only settled by the geometry above.
    updateCameraPane();
}

void InitializationScreen::updateCameraPane() {
    // The input signal can come during start-up, before the pane exists; the first build then
    // supplies the current values.
    if (!_cameraPane) return;
    _cameraPane->setInputs(celestialPositionsNotifier().value(), _cameraPane->size(), _state->dslrInitialized(),
                           _state->ccdInitialized());
}

QImage InitializationScreen::capture(CaptureTarget target) {
    // The layout member is only meaningful once a build has run, so loading rules out the tab
    // targets whatever it holds.
    const bool single = !_state->isLoading() && _layout == PageLayout::singleSwipe;
    QWidget* widget = nullptr;
    switch (target) {
    case CaptureTarget::workspace:
        widget = _state->isLoading() ? nullptr : _workspace;
        break;
    case CaptureTarget::cameraTab:
        widget = single ? _cameraTab : nullptr;
        break;
    case CaptureTarget::ephemerisTab:
        widget = single ? _ephemerisTab : nullptr;
        break;
    }
    // A target that is not part of the current layout is reported to the caller by exception
    // instead of an empty image.
    if (!widget) throw std::runtime_error("Cannot capture screenshot: Tab context is null");
    if (widget->size().isEmpty()) throw std::runtime_error("Cannot find render boundary: it has no size");
    return renderTwice(widget);
}
