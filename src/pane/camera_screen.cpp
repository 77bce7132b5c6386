/*
 * Builds the pane as a column of live display, status line, button strip, panel area and tagline,
 * and keeps it in step with the controller. The controller's changed signal runs rebuild, which
 * updates the strip, the panel, the overlays and the display's section, then places everything in
 * layoutRows; statusLineChanged refreshes just the status line. Input goes the other way: strip
 * clicks, display taps and chat text are handed to the controller's parts. Overlays are children
 * of the display or the status line, and are made when first needed.
 */
#include "pane/camera_screen.h"

#include "pane/capture_status_row.h"
#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "models/celestial_positions.h"
#include "pane/guider_display.h"
#include "pane/imager_display.h"
#include "pane/radar_display_overlay.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/idle_turns.h"
#include "shell/product_texts.h"
#include "widgets/chat_views.h"
#include "widgets/panel_controls.h"
#include "widgets/screenshot_host.h"
#include "widgets/strip_scroll_area.h"
#include "widgets/widget_changes.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <exception>

namespace {

// These feed the fixed height that layoutRows takes off before it sizes the display. The gap and
// the tagline height are used again in paintEvent, which draws the tagline into the room reserved
// for it.
constexpr int kInsetSide = 12;
constexpr int kInsetTop = 8;
constexpr int kInsetBottom = 12;
constexpr int kGap = 12;
constexpr int kTaglineHeight = 18;
const QColor kYellow(0xFF, 0xD6, 0x00);

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a button
// without a symbol. A value outside the cases gives an empty string, and the button is drawn as a
// bare frame.
QString stripSymbol(StripButton button) {
    switch (button) {
    case StripButton::home: return QStringLiteral("⌂");
    case StripButton::sun: return QStringLiteral("☀");
    case StripButton::moon: return QStringLiteral("☾");
    case StripButton::planetary: return QStringLiteral("♄");
    case StripButton::stars: return QStringLiteral("☆");
    case StripButton::dso: return QStringLiteral("֍");
    case StripButton::events: return QStringLiteral("❄");
    case StripButton::chats: return QStringLiteral("✉");
    case StripButton::profile: return QStringLiteral("☺");
    case StripButton::dashboard: return QStringLiteral("☂");
    case StripButton::guiderSettings: return QStringLiteral("⌖");
    case StripButton::polarAlign: return QStringLiteral("◎");
    case StripButton::scan: return QStringLiteral("❐");
    case StripButton::zoom: return QStringLiteral("⊕");
    case StripButton::focus: return QStringLiteral("▣");
    case StripButton::bahtinov: return QStringLiteral("□");
    case StripButton::script: return QStringLiteral("⚡");
    case StripButton::filter: return QStringLiteral("◐");
    case StripButton::timer: return QStringLiteral("⏲");
    case StripButton::cameraSettings: return QStringLiteral("◉");
    case StripButton::preview: return QStringLiteral("▤");
    case StripButton::download: return QStringLiteral("⬇");
    case StripButton::screenshot: return QStringLiteral("⎚");
    case StripButton::flip: return QStringLiteral("⇥");
    case StripButton::credits: return QStringLiteral("ⓘ");
    case StripButton::handbook: return QStringLiteral("☰");
    case StripButton::computer: return QStringLiteral("⌨");
    case StripButton::power: return QStringLiteral("⏻");
    }
    return {};
}

// StripButtonView uses this text both as the tooltip and as the accessible name, so it has to make
// sense without the symbol beside it.
QString stripToolTip(StripButton button) {
    switch (button) {
    case StripButton::home: return QStringLiteral("Home");
    case StripButton::sun: return QStringLiteral("Sun");
    case StripButton::moon: return QStringLiteral("Moon");
    case StripButton::planetary: return QStringLiteral("Planets");
    case StripButton::stars: return QStringLiteral("Stars");
    case StripButton::dso: return QStringLiteral("Deep sky");
    case StripButton::events: return QStringLiteral("Events");
    case StripButton::chats: return QStringLiteral("Chat");
    case StripButton::profile: return QStringLiteral("Profile");
    case StripButton::dashboard: return QStringLiteral("Dashboard");
    case StripButton::guiderSettings: return QStringLiteral("Guider settings");
    case StripButton::polarAlign: return QStringLiteral("Polar alignment");
    case StripButton::scan: return QStringLiteral("Scan");
    case StripButton::zoom: return QStringLiteral("Zoom");
    case StripButton::focus: return QStringLiteral("Focus");
    case StripButton::bahtinov: return QStringLiteral("Bahtinov focus");
    case StripButton::script: return QStringLiteral("Scripts");
    case StripButton::filter: return QStringLiteral("Filters");
    case StripButton::timer: return QStringLiteral("Intervalometer");
    case StripButton::cameraSettings: return QStringLiteral("Camera settings");
    case StripButton::preview: return QStringLiteral("Capture preview");
    case StripButton::download: return QStringLiteral("Downloads");
    case StripButton::screenshot: return QStringLiteral("Screenshot");
    case StripButton::flip: return QStringLiteral("Move the pane to the other side");
    case StripButton::credits: return QStringLiteral("Credits");
    case StripButton::handbook: return QStringLiteral("Handbook");
    case StripButton::computer: return QStringLiteral("Computer");
    case StripButton::power: return QStringLiteral("Power");
    }
    return {};
}

// Gives at most two lines. The layout decides where the first line ends; the second starts there
// and takes all that remains. A text that would need three lines therefore comes back as its first
// line and one line ending in an ellipsis. The font and width must be those used for drawing, or
// the breaks will not fit the box.
QStringList statusLineLines(const QFont& font, const QString& text, qreal width) {
    // Laid out line by line: the height of two laid-out lines is more than two line spacings, so
    // a height test took every two-line message for a longer one.
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what breaks the text: the line's length is not known before it, and
        // the next line starts where this one ends.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest of the text, cut where it does not fit.
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            // Stops after the second entry; text.mid has already taken everything from this line's
            // start, so going on would repeat words.
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

namespace {

// Draws the text twice, first in translucent black one pixel right and down, so that light text
// stays readable over a bright picture.
void drawShadowedText(QPainter& p, const QRectF& box, int flags, const QString& text, const QColor& colour) {
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(box.translated(1, 1), flags, text);
    p.setPen(colour);
    p.drawText(box, flags, text);
}

// The banner, the connection label and the frame over the display's section; it takes no
// pointer input.
class PaneDisplayChrome : public QWidget {
public:
    PaneDisplayChrome(const PaneSession& session, QWidget* parent) : QWidget(parent), _session(session) {
        // This widget covers the whole display, so without the attribute it would receive the
        // presses that PaneLiveDisplay handles in mousePressEvent.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Repaints when what it draws changed: it lies over the whole display, so each repaint of it
    // paints the display and the picture beneath again.
    void follow() {
        // The snapshot must hold every session value that paintEvent reads. One that is painted
        // but missing here could change without a repaint and leave the old text standing.
        Drawn now{_session.isConnected(), _session.sessionServerName(), _session.sessionUserName(),
                  _session.controlRequestCount(), _session.showsChatAttention()};
        if (now == _drawn) return;
        _drawn = std::move(now);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath base;
        base.addRoundedRect(QRectF(rect()), 10, 10);
        // Keeps the banner and the label inside the rounded corners, which have the same radius of
        // 10 as the black base that PaneLiveDisplay paints.
        p.setClipPath(base);
        if (!_session.isConnected()) paintBanner(p);
        paintSessionLabel(p);
        // The frame is drawn unclipped. Its pen is 2 wide, so the rectangle is drawn in by 1 on
        // each side to keep the whole stroke within the widget.
        p.setClipping(false);
        p.setPen(QPen(whiteAt(38), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    void paintBanner(QPainter& p) {
        QFont font = p.font();
        font.setPixelSize(28);
        p.setFont(font);
        // The symbol's box ends at mid-height and the word's box starts 2 below it. At a height of
        // 300 the symbol fills 116 to 150 and the word 152 to 174.
        const QRectF icon(0, height() / 2.0 - 34, width(), 34);
        drawShadowedText(p, icon, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("⚠"), whiteAt(54));
        font.setPixelSize(16);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        drawShadowedText(p, QRectF(0, height() / 2.0 + 2, width(), 22), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("Disconnected"), whiteAt(54));
    }
    void paintSessionLabel(QPainter& p) {
        QFont font = p.font();
        font.setPixelSize(12);
        font.setWeight(QFont::Normal);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        // The label ends 14 from the right edge and is at most 180 wide. A narrow display shrinks
        // it to the width less 28: at 150 it is 122, and below 28 it is zero, not negative.
        const double right = width() - 14, labelWidth = std::min(180.0, std::max(0.0, width() - 28.0));
        double y = 12;
        for (const QString& line : {_session.sessionServerName(), _session.sessionUserName()}) {
            // An empty name takes no row, so what follows moves up. With both names the symbols
            // below start at 12 + 16 + 16 + 4 = 48, with neither at 16.
            if (line.isEmpty()) continue;
            drawShadowedText(p, QRectF(right - labelWidth, y, labelWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                             metrics.elidedText(line, Qt::ElideRight, labelWidth), whiteAt(70));
            y += 16;
        }
        y += 4;
        // The symbols are placed from the right edge leftwards, x being the right edge of the next
        // one. With one request the key takes the 18 pixels up to the edge and x moves by 26,
        // which leaves 8 before the envelope. With no request the envelope stands at the edge
        // itself.
        double x = right;
        const int requests = _session.controlRequestCount();
        font.setPixelSize(18);
        p.setFont(font);
        if (requests >= 1) {
            // The number appears from two requests on, to the right of the key; for a single one
            // the key alone says enough.
            if (requests >= 2) {
                QFont bold = font;
                bold.setPixelSize(14);
                bold.setBold(true);
                p.setFont(bold);
                const QString count = QString::number(requests);
                const double w = QFontMetricsF(bold).horizontalAdvance(count);
                p.setPen(kYellow);
                p.drawText(QRectF(x - w, y, w, 20), Qt::AlignVCenter, count);
                x -= w + 2;
                // Returns to the 18-pixel font; otherwise the key and the envelope would be drawn
                // in the small bold one of the count.
                p.setFont(font);
            }
            p.setPen(kYellow);
            p.drawText(QRectF(x - 18, y, 18, 20), Qt::AlignCenter, QStringLiteral("⚿"));
            x -= 18 + 8;
        }
        if (_session.showsChatAttention()) {
            p.setPen(kYellow);
            p.drawText(QRectF(x - 18, y, 18, 20), Qt::AlignCenter, QStringLiteral("✉"));
        }
    }
    // The order of the fields must match the braces in follow(), which fill them by position. The
    // defaulted comparison takes in each field, so a new one counts as a change without further
    // code.
    struct Drawn {
        bool connected = false;
        QString serverName, userName;
        int requests = 0;
        bool chatAttention = false;
        bool operator==(const Drawn&) const = default;
    };

    const PaneSession& _session;
    Drawn _drawn;
};

// The live display: the imager or guider picture of the pane with its overlays, under the
// banner, the connection label and the frame. A tap the imager picture leaves goes to the pane.
class PaneLiveDisplay : public QWidget {
public:
    PaneLiveDisplay(PaneDisplay& display, const PanePanels& panels, const PaneSession& session, QWidget* parent)
        : QWidget(parent), _display(display), _panels(panels), _chrome(new PaneDisplayChrome(session, this)) {
        setObjectName(QStringLiteral("paneDisplay"));
    }

    // Builds the section the pane shows now, or hands the one shown its new parameters.
    void syncSection() {
        // The imager wins when both could be shown, so at most one section exists. With neither,
        // the black base from paintEvent is what remains under the chrome.
        const bool imager = _display.showImager(), guider = !imager && _display.isGuiderActive();
        if (imager && !_imager) {
            // Deleting through the QPointer also clears it, which the tests further down and
            // section() depend on to find the one section that is left. Deleting when it is
            // already null does nothing.
            delete _guider;
            _imager = new ImagerDisplay(_display.imagingDevice(), _display.zoomController(), this);
            _imager->setFrameNotifier(_display.imagerFrames());
            placeSection(_imager);
        } else if (guider && !_guider) {
            delete _imager;
            _guider = new GuiderDisplay(_display.imagingDevice(), _display.zoomController(), this);
            placeSection(_guider);
        } else if (!imager && !guider) {
            delete _imager;
            delete _guider;
        }
        // Runs on each sync, not just after building, so an existing section follows the pane
        // without being made again.
        if (_imager) _imager->setParams(_display.imagerDisplayParams(true));
        if (_guider) {
            GuiderDisplayParams params;
            params.showZoomBox = true;
            params.zoomMode = _display.zoomController().zoomMode();
            params.showCatalogMarkers = _panels.isOpen(PanelId::scan);
            params.showPolarAlignOverlay = _panels.isOpen(PanelId::polarAlign);
            // The guider picture reports its taps through this callback, while imager taps arrive
            // in mousePressEvent. Capturing this is sound as the picture is a child of this widget
            // and is deleted with it.
            params.onPictureTap = [this](QPointF point, bool isStarPickerActive) {
                _display.tapGuider(point, isStarPickerActive);
            };
            _guider->setParams(std::move(params));
        }
        _chrome->follow();
    }
    // Null while neither picture is shown, so callers have to test it.
    QWidget* section() const { return _imager ? static_cast<QWidget*>(_imager) : _guider; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath base;
        base.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(base, Qt::black);
    }
    // No layout manages these children, so each resize has to pass the new size on. A section
    // built later gets its size in placeSection.
    void resizeEvent(QResizeEvent*) override {
        if (QWidget* shown = section()) shown->setGeometry(rect());
        _chrome->setGeometry(rect());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (_display.showImager()) _display.tapImager();
        // Accepted whether or not the imager is shown: an ignored press would go on to the parent
        // widget.
        event->accept();
    }

private:
    void placeSection(QWidget* view) {
        view->setGeometry(rect());
        // A child added to a widget already on screen stays hidden until shown. It is then lowered
        // because a new child starts on top, where it would cover the chrome and the overlays that
        // share this parent.
        view->show();
        view->lower();
    }

    PaneDisplay& _display;
    const PanePanels& _panels;
    PaneDisplayChrome* _chrome;
    QPointer<ImagerDisplay> _imager;
    QPointer<GuiderDisplay> _guider;
};

// The status line's row: the message box, or the row the pane's state gives.
class PaneStatusLine : public QWidget {
public:
    PaneStatusLine(CameraPaneController& pane, QWidget* parent) : QWidget(parent), _pane(pane) {
        setObjectName(QStringLiteral("paneStatusLine"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        font.setPixelSize(14);
        p.setFont(font);
        // Half a pixel in on each side puts the 1-pixel outline on whole pixels and keeps it from
        // being cut at the edge.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        switch (_pane.statusRow()) {
        case StatusLineRow::message: {
            box(p, area);
            const QRectF text = area.adjusted(12, 2, -12, -2);
            p.setPen(whiteAt(70));
            // The message is dereferenced without a test, so this case counts on statusRow()
            // giving message only while one is set. The lines are already broken to the width of
            // this box, so the drawing asks for no word wrap and breaks just at the newline.
            p.drawText(text, Qt::AlignCenter, statusLineLines(font, *_pane.statusMessage(), text.width()).join(u'\n'));
            return;
        }
        case StatusLineRow::chatInput: return; // the chat input bar lies over this row
        case StatusLineRow::intervalometer: return; // the capture row lies over this row
        case StatusLineRow::computerControls: return; // the command line lies over this row
        case StatusLineRow::captureButtons: return; // the capture row lies over this row
        }
    }

private:
    static void box(QPainter& p, const QRectF& area) {
        p.setPen(QPen(whiteAt(38), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area, 10, 10);
    }
    static QString elidedToTwoLines(const QFont& font, const QString& text, const QRectF& box) {
        const QFontMetricsF metrics(font);
        if (metrics.boundingRect(box, Qt::TextWordWrap, text).height() <= 2 * metrics.lineSpacing()) return text;
        QString cut = text;
        while (!cut.isEmpty() &&
               metrics.boundingRect(box, Qt::TextWordWrap, cut + QStringLiteral("…")).height() > 2 * metrics.lineSpacing())
            cut.chop(1);
        return cut + QStringLiteral("…");
    }

    CameraPaneController& _pane;
};

// Draws in the caller's pen colour. The origin moves to the middle of the box so that mirroring
// and turning happen about the symbol's centre: a 40 by 40 box at 0, 0 puts the origin at 20, 20
// and the text box runs from -20 to 20. The restore also brings back the caller's font state as it
// was at the save, which is the 20-pixel one.
void paintStripSymbol(QPainter& p, const StripEntry& entry, const QRectF& box) {
    QFont font = p.font();
    font.setPixelSize(20);
    p.setFont(font);
    p.save();
    p.translate(box.center());
    // The scale is set before the rotation and so acts on its result: a mirrored moon is the
    // mirror image of the tilted one.
    if (entry.mirrored) p.scale(-1, 1);
    if (entry.button == StripButton::moon) p.rotate(-45);
    p.drawText(QRectF(-box.width() / 2.0, -box.height() / 2.0, box.width(), box.height()), Qt::AlignCenter,
               stripSymbol(entry.button));
    p.restore();
}

// One symbol a turn, the first use of each fallback font being a few milliseconds.
void prepareStripSymbol(int button) {
    // The image is thrown away. It has the 40 by 40 size of a strip button and is painted by the
    // same routine, so the glyphs are asked for at the size used on screen.
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    paintStripSymbol(p, StripEntry{StripButton(button)}, QRectF(canvas.rect()));
}

} // namespace

void prepareStripSymbols(QObject* owner, std::function<void()> then) {
    // The count is the number of power plus one, so that power itself is included. A button
    // numbered above power would be left out, and this line would have to change with it.
    runOneStepPerTurn(owner, int(StripButton::power) + 1, prepareStripSymbol, std::move(then));
}

StripButtonView::StripButtonView(StripButton button, QWidget* parent) : QAbstractButton(parent), _entry{button} {
    setCursor(Qt::PointingHandCursor);
    // StrongFocus lets the button be reached with Tab as well as by a click; paintEvent then draws
    // the focus ring.
    setFocusPolicy(Qt::StrongFocus);
    // The symbols alone do not say which panel opens.
    setToolTip(stripToolTip(button));
    setAccessibleName(stripToolTip(button));
}

// The tooltip and the accessible name are set in the constructor and not here, so an entry should
// be for the same button. rebuildStrip sees to that by making new views when the buttons or their
// order differ.
void StripButtonView::setEntry(const StripEntry& entry) {
    // The pane hands every button its entry on each change of the pane: most are as drawn.
    if (entry == _entry) return;
    _entry = entry;
    update();
}

void StripButtonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(whiteAt(38), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // paintStripSymbol sets no pen, so the colour chosen here is the symbol's.
    p.setPen(_entry.highlighted ? kYellow : whiteAt(70));
    paintStripSymbol(p, _entry, QRectF(rect()));
    if (hasFocus()) {
        // Keyboard focus: a second, brighter ring inside the border.
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    if (_entry.attention) {
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        // On a 40-pixel button the dot is centred at 30, 10 and spans 26 to 34 across and 6 to 14
        // down, clear of the border.
        p.drawEllipse(QPointF(width() - 10, 10), 4, 4);
    }
}

// The display and the status line take references into the controller, so _controller must be
// declared before them in the class: members are initialised in the order of declaration, whatever
// the order here. A null factory is replaced by a plain PanelFactory, so later calls need no test.
CameraScreen::CameraScreen(CameraPaneServices services, CameraPaneController::Inputs inputs,
                           std::shared_ptr<const PanelFactory> panels, QWidget* parent)
    : QWidget(parent), _controller(std::make_unique<CameraPaneController>(std::move(services), std::move(inputs))),
      _panels(panels ? std::move(panels) : std::make_shared<PanelFactory>()),
      _display(new PaneLiveDisplay(_controller->display(), _controller->panels(), _controller->session(), this)),
      _statusLine(new PaneStatusLine(*_controller, this)),
      _strip(new StripScrollArea(this)), _stripContent(new QWidget(_strip)), _panelArea(new QWidget(this)), _panelScroll(new QScrollArea(_panelArea)) {
    setObjectName(QStringLiteral("cameraScreen"));
    // Its paint fills it: the workspace beneath is not painted again for each change of the pane.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _strip->setObjectName(QStringLiteral("icon-scroll-position"));
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->viewport()->setAutoFillBackground(false);
    _strip->setWidget(_stripContent);
    // setWidget turns the content's filling on, which paints the palette's window colour (light
    // in the default style) under the strip's buttons instead of the pane's own dark.
    _stripContent->setAutoFillBackground(false);
    // A panel taller or wider than its row scrolls in it instead of being cut off.
    _panelScroll->setFrameShape(QFrame::NoFrame);
    _panelScroll->setWidgetResizable(true);
    _panelScroll->viewport()->setAutoFillBackground(false);
    // The lookup asks the session at each call instead of keeping an answer, so a refresh() from
    // rebuild sees the present role.
    _controllerOnly = new ControllerOnlyKeeper(
        this, [pane = _controller.get()](const QString& action) { return pane->session().controlLock(action); });
    // Connected before start() so that a change signalled while starting is not lost, and after
    // _controllerOnly is set because rebuild uses it. The rebuild that follows gives the first
    // contents even if start() signals nothing.
    connect(_controller.get(), &CameraPaneController::changed, this, &CameraScreen::rebuild);
    connect(_controller.get(), &CameraPaneController::statusLineChanged, this, &CameraScreen::refreshStatusLine);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // Since nobody awaits it, captureScreenshot has to turn its own errors into messages.
    connect(_controller.get(), &CameraPaneController::screenshotRequested, this, [this] { captureScreenshot(); });
    _controller->start();
    rebuild();
}

CameraScreen::~CameraScreen() {
    // Called in the body, while the members and the child widgets still exist; QWidget's
    // destructor deletes the children afterwards.
    _controller->dispose();
}

// Null when the strip does not show the button at present. The pointer holds until rebuildStrip
// next replaces the views, so it should not be kept.
StripButtonView* CameraScreen::stripButton(StripButton button) const {
    for (StripButtonView* view : _stripButtons)
        if (view->button() == button) return view;
    return nullptr;
}

// Ends in a message to the user both when no host encloses the screen and when the capture throws.
// Nothing after the co_await reads a member, so resuming does not depend on the screen still being
// there.
QCoro::Task<> CameraScreen::captureScreenshot() {
    ScreenshotHost* host = ScreenshotHost::enclosing(this);
    if (!host) {
        DisplaySnackBar::show(QStringLiteral("Could not access main screen"));
        co_return;
    }
    try {
        co_await host->captureScreenshot();
    } catch (const std::exception& error) {
        DisplaySnackBar::show(QStringLiteral("Failed to save screenshot: ") + QString::fromUtf8(error.what()));
    }
}

// Runs on each change of the controller, so each step compares or reuses what exists before
// building. Widgets made here have no geometry yet, which is why layoutRows comes after all of
// them.
void CameraScreen::rebuild() {
    rebuildStrip();
    rebuildPanel();
    _controllerOnly->refresh(); // the role may have changed with the rest
    const bool chatInput = _controller->statusRow() == StatusLineRow::chatInput;
    // Made the first time the chat row is wanted and from then on just shown or hidden, unlike the
    // computer widgets below, which are deleted when their panel closes.
    if (chatInput && !_chatInput) {
        _chatInput =
            new ChatsOverlay([this](const QString& text) { return _controller->session().handleChatMessage(text); },
                             _controller->device().chatRoom(), _statusLine);
    }
    if (_chatInput) _chatInput->setVisible(chatInput);
    const bool chatList = _controller->panels().isOpen(PanelId::chats);
    if (chatList && !_chatList) {
        ChatRoom* room = _controller->device().chatRoom();
        // Either may be null, and then no list is made; as _chatList stays empty, the next rebuild
        // with the panel open tries again.
        VantrelState* state = _controller->device().state();
        // The overlay keeps the scroll area of its lines as its own child.
        if (room && state) {
            auto* list = new ChatsDisplayOverlay(*room, *state, new QScrollArea, _display);
            // The list is the context object of the connection, so the connection ends with it and
            // the captured pointer is not used after its deletion.
            connect(_controller.get(), &CameraPaneController::chatScrollToEndRequested, list,
                    [list] { list->scrollToEnd(true); });
            _chatList = list;
        }
    }
    if (_chatList) _chatList->setVisible(chatList);
    // The terminal and the command line live while the computer panel is open.
    const bool computerOpen = _controller->panels().isOpen(PanelId::computer);
    if (computerOpen && !_computerDisplay) _computerDisplay = _panels->createComputerDisplay(_display);
    // The next line tests the member again without a reset here, so it has to be a pointer that
    // clears itself when its object is deleted, as QPointer does.
    if (!computerOpen && _computerDisplay) delete _computerDisplay;
    if (_computerDisplay) _computerDisplay->show();
    // Visibility follows the status row, existence follows the panel. A message can thus take the
    // row for a while and the command line comes back as the same widget.
    const bool computerControls = _controller->statusRow() == StatusLineRow::computerControls;
    if (computerOpen && !_computerControls) _computerControls = _panels->createComputerControls(_statusLine);
    if (!computerOpen && _computerControls) delete _computerControls;
    if (_computerControls) _computerControls->setVisible(computerControls);
    const StatusLineRow statusRow = _controller->statusRow();
    if (!_captureRow) _captureRow = new CaptureStatusRow(*_controller, _statusLine);
    _captureRow->setVisible(statusRow == StatusLineRow::captureButtons || statusRow == StatusLineRow::intervalometer);
    // The member has a more general type because PaneLiveDisplay is local to this source; the
    // constructor puts no other type there, which makes the cast valid.
    static_cast<PaneLiveDisplay*>(_display)->syncSection();
    rebuildRadarOverlay();
    // Each part repaints what of it changed; the screen's own paint follows its layout alone.
    layoutRows();
    refreshStatusLine();
}

// With no message the text is empty, which clears the tooltip and the accessible name. The repaint
// is asked for in any case, so that an old message box disappears.
void CameraScreen::refreshStatusLine() {
    // The whole message, for one cut to two lines.
    const QString message = _controller->statusMessage().value_or(QString());
    setToolTipIfChanged(_statusLine, message);
    setAccessibleNameIfChanged(_statusLine, message); // it is painted, not a label
    _statusLine->update();
}

// Null until rebuildRadarOverlay has built the overlay for the first time.
RadarDisplayOverlay* CameraScreen::radarOverlay() const {
    return _radar;
}

void CameraScreen::rebuildRadarOverlay() {
    if (!_controller->panels().radarOverlayBuilt()) return;
    const CelestialPositionsPtr& site = _controller->inputs().celestialPositions;
    // Without a known site the overlay is centred on latitude 0, longitude 0; the next rebuild
    // with a site moves it through setInputs.
    const double latitude = site ? site->currentLatitude : 0, longitude = site ? site->currentLongitude : 0;
    const bool shown = _controller->panels().isOpen(PanelId::dashboard);
    // While the dashboard is closed the detail passed on is none, whatever is chosen there; the
    // choice applies again when it opens.
    const RadarWeatherDetail detail =
        shown ? _controller->panels().radarDetail().value_or(RadarWeatherDetail::none) : RadarWeatherDetail::none;
    if (!_radar) {
        // Built the first time the dashboard opens, then kept (hidden while the dashboard is closed).
        _radar = new RadarDisplayOverlay(latitude, longitude, detail, appRadarOverlaySources(), _display);
        // A new child lies on top of its siblings, so a chat list made earlier has to be raised
        // above the radar.
        if (_chatList) _chatList->raise();
    } else {
        _radar->setInputs(latitude, longitude, detail);
    }
    _radar->setVisible(shown);
}

// Keeps the views while the buttons and their order are unchanged, so a change of highlight does
// not cost a button its keyboard focus. Home, sun against home, moon differs at the second place
// and replaces the whole row.
void CameraScreen::rebuildStrip() {
    const QList<StripEntry> entries = _controller->panels().iconStrip();
    bool same = entries.size() == _stripButtons.size();
    // The sizes are compared first, and a difference stops the loop before it starts, so the index
    // stays within both lists.
    for (int i = 0; same && i < entries.size(); ++i) same = entries[i].button == _stripButtons[i]->button();
    if (!same) {
        qDeleteAll(_stripButtons);
        _stripButtons.clear();
        for (const StripEntry& entry : entries) {
            auto* view = new StripButtonView(entry.button, _stripContent);
            view->setObjectName(QStringLiteral("strip-%1").arg(int(entry.button)));
            // The button's value is copied into the lambda, as the entry belongs to a list that
            // ends with this function.
            connect(view, &QAbstractButton::clicked, this,
                    [this, button = entry.button] { _controller->panels().pressStripButton(button); });
            _strip->watchChild(view);
            view->show();
            _stripButtons << view;
        }
    }
    // By now both lists have the same buttons in the same order, whichever way was taken above, so
    // they can be paired by index.
    for (int i = 0; i < entries.size(); ++i)
        _stripButtons[i]->setEntry(entries[i]);
}

void CameraScreen::rebuildPanel() {
    const PanelAreaContent content = _controller->panels().panelAreaContent();
    // The same content keeps the same panel, and with it whatever the user has entered or scrolled
    // to; rebuild comes here on each change of the controller.
    if (_panel && _panelContent == content) return;
    delete _panel;
    _panel = _panels->create(content, *_controller, _panelScroll->viewport());
    _panelContent = content;
    // Read before setWidget, which turns the filling on and would hide what the panel asked for.
    // The panel is used at once, so the factory must not return null.
    const bool panelFills = _panel->autoFillBackground();
    _panelScroll->setWidget(_panel);
    // As for the strip: a panel fills its background only where it asks to, in its own colour.
    _panel->setAutoFillBackground(panelFills);
    // QScrollArea does not show a widget it is given while it is already visible.
    _panel->show();
}

void CameraScreen::layoutRows() {
    const int w = std::max(0, width() - 2 * kInsetSide);
    // The height of everything but the display, with the panel at its least.
    const int fixed = kInsetTop + kGap + kStatusHeight + kGap + kStripHeight + kGap + kPanelHeight + kGap +
                      kTaglineHeight + kInsetBottom;
    // The display keeps 4:3 and is held by the width or by the height left, whichever is tighter.
    // With w 400 and 250 left it is 250 high and 333 wide, centred with 33 to its left; with 340
    // left it is 300 high and the panel gets the other 40. Too little height gives a display of 0,
    // and the other rows keep their sizes and run past the bottom.
    const int displayHeight = std::max(0, std::min(w * 3 / 4, height() - fixed));
    const int displayWidth = displayHeight * 4 / 3;
    // The height the display cannot use once it is as wide as the pane goes to the panel area.
    const int panelHeight = kPanelHeight + std::max(0, height() - fixed - displayHeight);
    int y = kInsetTop;
    _display->setGeometry(kInsetSide + (w - displayWidth) / 2, y, displayWidth, displayHeight);
    // The overlays are children of the display, so they take its rect(), which starts at 0, 0, and
    // not its place in the screen. It is read after the display has its new size.
    if (_chatList) _chatList->setGeometry(_display->rect());
    if (_computerDisplay) _computerDisplay->setGeometry(_display->rect());
    if (_radar) _radar->setGeometry(_display->rect());
    y += displayHeight + kGap;
    _statusLine->setGeometry(kInsetSide, y, w, kStatusHeight);
    if (_chatInput) _chatInput->setGeometry(_statusLine->rect());
    if (_computerControls) _computerControls->setGeometry(_statusLine->rect());
    if (_captureRow) _captureRow->setGeometry(_statusLine->rect());
    y += kStatusHeight + kGap;
    _strip->setGeometry(kInsetSide, y, w, kStripHeight);
    int x = 8;
    for (StripButtonView* view : _stripButtons) {
        view->setGeometry(x, 4, 40, 40);
        x += 40 + 16;
    }
    // Takes back the gap after the last button and adds a margin of 8. Three buttons stand at 8,
    // 64 and 120, x ends at 176, and the content is 168 wide: the last button's end at 160 plus 8.
    // It is at least as wide as the strip and scrolls when wider.
    _stripContent->resize(std::max(w, x - 16 + 8), kStripHeight);
    y += kStripHeight + kGap;
    _panelArea->setGeometry(kInsetSide, y, w, panelHeight);
    _panelScroll->setGeometry(_panelArea->rect());
}

void CameraScreen::resizeEvent(QResizeEvent*) {
    layoutRows();
}

void CameraScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent promises that each pixel is painted here; without this fill the gaps
    // between the rows would keep stale contents.
    p.fillRect(rect(), QColor(0x10, 0x10, 0x14));
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(whiteAt(54));
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A panel area at 500 with
    // height 100 has its bottom at 599, and the tagline starts at 612.
    const QRect tagline(0, _panelArea->geometry().bottom() + 1 + kGap, width(), kTaglineHeight);
    p.drawText(tagline, Qt::AlignCenter, ProductTexts::tagline());
}
