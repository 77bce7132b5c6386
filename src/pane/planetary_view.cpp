/*
 * Shows the planetary finder: a start/stop button, a status line and a strip of planet buttons
 * that scrolls sideways. Clicks go to the model, and the model's changed signal runs rebuild(),
 * which copies its state into the widgets, so no button alters its own look on a click. A planet
 * is known by its name throughout: the same string labels the button, picks the drawing and is
 * passed to the model. The strip's offset is written to the page storage as it moves and applied
 * again when the scroll range changes.
 */
#include "pane/planetary_view.h"

#include "pane/controller_only.h"
#include "widgets/colour_opacity.h"
#include "widgets/strip_scroll_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kPlanetaryYellow(0xFF, 0xEB, 0x3B);

// The row's sideways offset outlives the panel: the pane's storage keeps it under this key.
const QString kPlanetaryScrollKey = QStringLiteral("planetary-scroll-position");

} // namespace

// Looks the planet up by its exact name and draws nothing for an unknown one. The painter is saved
// and restored, so the caller's pen and brush survive.
void paintPlanet(QPainter& painter, const QRectF& box, const QString& name) {
    const PlanetaryFinderPlanet* planet = nullptr;
    for (const PlanetaryFinderPlanet& candidate : PlanetaryFinderModel::planets())
        if (name == QLatin1String(candidate.name)) planet = &candidate;
    if (!planet) return;
    const QPointF centre = box.center();
    // The radius is a fraction of half the box: 24 wide with a factor of 0.5 gives 6.
    const double r = box.width() / 2.0 * planet->sizeFactor;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (planet->value == TrackedObject::saturn) {
        painter.setBrush(Qt::NoBrush);
        // Widths and heights are full diameters in units of the planet's radius, hence the halving
        // below. With a radius of 4 the outer ring reaches 10 to each side and 2.4 up and down, so
        // Saturn's size factor has to leave room for 2.5 radii within half the box.
        const struct { double width, height, opacity; } rings[] = {{5.0, 1.2, 0.5}, {4.4, 1.0, 0.4}, {3.6, 0.8, 0.3}};
        for (const auto& ring : rings) {
            painter.setPen(QPen(withOpacity(Qt::white, ring.opacity), 1.5));
            painter.drawEllipse(centre, ring.width * r / 2.0, ring.height * r / 2.0);
        }
    }
    // The disc is painted after the rings and hides the parts that cross it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(planet->colour);
    painter.drawEllipse(centre, r, r);
    painter.restore();
}

PlanetaryBorderedIconButton::PlanetaryBorderedIconButton(QString label, QWidget* parent)
    : QAbstractButton(parent), _label(std::move(label)) {
    setFixedSize(40, 40);
    setFocusPolicy(Qt::StrongFocus);
    // The label doubles as the key that paintEvent hands to paintPlanet, so a translated or
    // altered label would leave the circle empty.
    setAccessibleName(_label);
    setToolTip(_label);
}

void PlanetaryBorderedIconButton::setSelected(bool selected) {
    // rebuild() calls this for every button at each model change; returning early limits repaints
    // to the buttons whose state differs.
    if (_selected == selected) return;
    _selected = selected;
    update();
}

void PlanetaryBorderedIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Colour marks the selection and line width the keyboard focus, so both can be seen at once.
    p.setPen(QPen(_selected ? kPlanetaryYellow : whiteAt(38), hasFocus() ? 2.0 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    paintPlanet(p, QRectF(8, 8, 24, 24), _label);
}

PlanetaryStartStopButton::PlanetaryStartStopButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(56, 56);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Start"));
}

void PlanetaryStartStopButton::setLook(bool tracking, bool planetSelected) {
    _tracking = tracking;
    _planetSelected = planetSelected;
    // The accessible name tells what a click will do, not the present state: Stop while tracking.
    setAccessibleName(tracking ? QStringLiteral("Stop") : QStringLiteral("Start"));
    update();
}

void PlanetaryStartStopButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hasFocus() ? kPlanetaryYellow : whiteAt(38), hasFocus() ? 2.0 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    const QRectF icon(4, 4, 48, 48);
    p.setPen(Qt::NoPen);
    if (_tracking) {
        p.setBrush(kPlanetaryYellow);
        // Insetting the 48-px icon by 12 on each side leaves a stop square of 24.
        p.drawRoundedRect(icon.adjusted(12, 12, -12, -12), 3, 3);
        return;
    }
    // Only the shade depends on the selection; the button is not disabled here, and its clicks
    // still go to the model.
    p.setBrush(whiteAt(_planetSelected ? 70 : 54));
    QPainterPath play;
    // The triangle runs from (20, 16) to the tip at (40, 28) and back to (20, 40). Its left inset
    // is 16 against 12 on the right, which moves it towards the tip so that it looks centred.
    play.moveTo(icon.left() + 16, icon.top() + 12);
    play.lineTo(icon.right() - 12, icon.center().y());
    play.lineTo(icon.left() + 16, icon.bottom() - 12);
    play.closeSubpath();
    p.drawPath(play);
}

PlanetaryView::PlanetaryView(PlanetaryFinderInputs inputs, PlanetaryFinderGuards guards,
                             std::shared_ptr<PageStorage> storage, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<PlanetaryFinderModel>(std::move(inputs), std::move(guards))),
      _startStop(new PlanetaryStartStopButton(this)), _status(new QLabel(this)), _row(new StripScrollArea(this)) {
    setObjectName(QStringLiteral("PlanetaryView"));
    _startStop->setObjectName(QStringLiteral("planetaryStartStop"));
    setFixedHeight(220);
    auto* title = new QLabel(QStringLiteral("Planetary Finder"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 15pt;"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: 11pt;"));

    auto* content = new QWidget(_row);
    auto* rowLayout = new QHBoxLayout(content);
    rowLayout->setContentsMargins(4, 0, 4, 0);
    rowLayout->setSpacing(10);
    for (const PlanetaryFinderPlanet& planet : PlanetaryFinderModel::planets()) {
        auto* button = new PlanetaryBorderedIconButton(QString::fromLatin1(planet.name), content);
        connect(button, &QAbstractButton::clicked, this,
                [this, name = button->label()] { _model->handlePlanetSelection(name); });
        rowLayout->addWidget(button);
        _row->watchChild(button);
        _buttons << button;
    }
    _row->setFrameShape(QFrame::NoFrame);
    _row->setFixedHeight(44);
    _row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->viewport()->setAutoFillBackground(false);
    _row->setWidget(content);
    // After setWidget, which turns the content's background fill on.
    content->setAutoFillBackground(false);
    // Done before valueChanged is connected. The range may still be 0 to 0 before layout, and a
    // stored 120 would then be clamped to 0; connected earlier, such a clamp could overwrite the
    // stored offset.
    _row->horizontalScrollBar()->setValue(storage->value(kPlanetaryScrollKey));
    // The handlers hold the shared pointer itself, which keeps the storage alive as long as the
    // connections.
    connect(_row->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [storage](int value) { storage->setValue(kPlanetaryScrollKey, value); });
    // Once layout gives the strip its real range, the stored offset can take effect; with a range
    // of 0 to 200 the stored 120 is now reached.
    connect(_row->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this, storage] { _row->horizontalScrollBar()->setValue(storage->value(kPlanetaryScrollKey)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(_startStop, 0, Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(_status);
    layout->addStretch(1);
    layout->addWidget(_row);
    connect(_startStop, &QAbstractButton::clicked, this, [this] { _model->handleStartStop(); });
    connect(_model.get(), &ChangeNotifier::changed, this, &PlanetaryView::rebuild);
    // The model announces only changes, so the first look has to be fetched explicitly.
    rebuild();
}

PlanetaryView::~PlanetaryView() = default;

// Returns null when no button has that name, so callers must check.
PlanetaryBorderedIconButton* PlanetaryView::planetButton(const QString& name) const {
    for (PlanetaryBorderedIconButton* button : _buttons)
        if (button->label() == name) return button;
    return nullptr;
}

void PlanetaryView::rebuild() {
    const PlanetaryFinderModel& m = *_model;
    _startStop->setLook(m.isTrackingActive(), m.selectedPlanet().has_value());
    markControllerOnly(_startStop, QStringLiteral("GoTo"));
    _status->setText(m.statusText());
    for (PlanetaryBorderedIconButton* button : _buttons)
        button->setSelected(m.selectedPlanet() == button->label());
}

void PlanetaryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(whiteAt(24), 1));
    // This dark card also shows behind the planet strip, because the background fill of its
    // viewport and content was turned off.
    p.setBrush(QColor(0x14, 0x14, 0x18));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
