/*
 * Shows an opening screen that fades in, reports the search for a location and then gives way to
 * the next screen. The first paint starts the search, so the search does not delay the first
 * frame. From then on WelcomeScreenState leads: its changed signal runs rebuild, which rewrites
 * the status lines, and its proceed signal runs moveOn, which puts the widget made by _next in
 * this screen's place on the navigation stack.
 */
#include "pages/welcome_screen.h"

#include "pages/connect_screen.h"
#include "shell/welcome_screen_state.h"
#include "widgets/navigation_stack.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A small white spinner.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // Steps of 30 degrees every 80 ms make a full turn in 12 steps, just under a second.
            _angle = (_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise, so the negative start turns
        // the arc clockwise: an angle of 30 starts at -480. The span of 270 degrees leaves a
        // quarter open, and the 2 pixel inset keeps the pen's width inside the widget.
        painter.drawArc(QRectF(2, 2, 12, 12), -_angle * 16, 270 * 16);
    }

private:
    int _angle = 0;
};

// By the palette rather than a style sheet: a style sheet brings its own style and parser, a cost
// the first screen would pay before anything is drawn.
void setTextColour(QLabel* label, const QColor& colour) {
    // Works on a copy of the label's palette, so its other colours stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

WelcomeScreen::WelcomeScreen(NextScreen next, QWidget* parent)
    : QWidget(parent),
      _next(std::move(next)),
      _state(new WelcomeScreenState(this)),
      _content(new QWidget(this)),
      _spinner(new Spinner(_content)),
      _status(new QLabel(_content)),
      _detail(new QLabel(_content)),
      _fade(new QGraphicsOpacityEffect(_content)),
      _brandController(new QPropertyAnimation(_fade, "opacity", this)) {
    setObjectName(QStringLiteral("welcomeScreen"));
    // A caller can supply its own next screen; without one the location goes to a ConnectScreen.
    if (!_next) _next = [](double lat, double lon, double alt) -> QWidget* { return new ConnectScreen(lat, lon, alt); };

    auto* brand = new QLabel(QStringLiteral("Orvane Labs"), _content);
    QFont large = brand->font();
    large.setPointSizeF(large.pointSizeF() * 2.6);
    large.setWeight(QFont::Light);
    brand->setFont(large);
    setTextColour(brand, Qt::white);
    for (QLabel* label : {brand, _status, _detail}) {
        // Plain text keeps QLabel from guessing whether a string is rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    QFont small = _detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    _detail->setFont(small);
    setTextColour(_detail, QColor(0xbd, 0xbd, 0xbd));

    auto* statusRow = new QHBoxLayout;
    // The stretches on both sides keep the spinner and status in the middle of the row.
    statusRow->addStretch();
    statusRow->addWidget(_spinner);
    statusRow->addSpacing(8);
    statusRow->addWidget(_status);
    statusRow->addStretch();
    auto* column = new QVBoxLayout(_content);
    column->addWidget(brand);
    column->addSpacing(24);
    column->addLayout(statusRow);
    column->addWidget(_detail);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(_content, 0, Qt::AlignHCenter);
    outer->addStretch();

    // The effect covers the content and all its children, so one opacity animation fades the
    // brand, spinner and texts together. The content takes ownership of the effect.
    _content->setGraphicsEffect(_fade);
    _fade->setOpacity(0.0);
    _brandController->setDuration(700);
    _brandController->setStartValue(0.0);
    _brandController->setEndValue(1.0);
    _brandController->setEasingCurve(QEasingCurve::OutCubic);
    // The content is laid out for the first frame and fades in from it: its text shows from the
    // first frames on, not some turns later.
    _brandController->start();

    connect(_state, &WelcomeScreenState::changed, this, &WelcomeScreen::rebuild);
    connect(_state, &WelcomeScreenState::proceed, this, &WelcomeScreen::moveOn);
    // Fills in the texts for the starting state, since the signal only reports later changes.
    rebuild();
}

WelcomeScreen::~WelcomeScreen() = default;

QString WelcomeScreen::statusText() const { return _status->text(); }
QString WelcomeScreen::detailText() const { return _detail->text(); }

void WelcomeScreen::paintEvent(QPaintEvent*) {
    // The location search starts once the first frame has been drawn.
    if (_started) return;
    // Set before the call is queued, so the repaints that the fade and the spinner cause do not
    // start the search again.
    _started = true;
    QPointer<WelcomeScreen> self(this);
    // Runs on a later turn of the event loop, outside painting, and is dropped if the screen is
    // destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self) self->_state->initializeLocation();
    });
}

// Derives the spinner, texts and colours from the state alone. Until a location is known the
// spinner shows; afterwards it is hidden and the status turns green and bold.
void WelcomeScreen::rebuild() {
    const bool located = _state->isLocated();
    _spinner->setVisible(!located);
    if (!located) {
        _status->setText(QStringLiteral("Getting location... (1/3)"));
        setTextColour(_status, Qt::white);
        _detail->setText(QStringLiteral("Network location estimate"));
    } else {
        // Any source other than ip is reported as a saved location.
        _status->setText(_state->source() == LocationSource::ip ? QStringLiteral("Network location ready")
                                                                 : QStringLiteral("Saved location ready"));
        setTextColour(_status, QColor(0x4c, 0xaf, 0x50));
        QFont bold = _status->font();
        bold.setBold(true);
        _status->setFont(bold);
        _detail->setText(QStringLiteral("Proceeding to next screen..."));
    }
}

void WelcomeScreen::moveOn(double latitude, double longitude, double altitude) {
    NavigationStack* stack = NavigationStack::instance();
    // Does nothing when another page is on top or this screen has already been replaced, so a late
    // or repeated proceed cannot replace the wrong page. The check comes before _next, so no
    // screen is built that would not be shown.
    if (!stack || stack->top() != this) return;
    stack->replaceTop(_next(latitude, longitude, altitude));
}
