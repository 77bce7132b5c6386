/*
 * Builds the filter panel's widgets once, then refreshes them from the controller and the capture
 * state. Clicks change no widget here: they call the controller, whose changed signal leads back
 * to rebuild(), as does a capture change on the device. rebuild() sets enabled states, texts and
 * styles, and makes the row of badges anew from the queue. The small query methods report what
 * that last pass produced, or ask the controller directly.
 */
#include "pane/filter_view.h"

#include "device/vantrel_state.h"
#include "widgets/bordered_label_button.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Marks the selected chip and the lit badge. The style sheets below spell the same value out for
// focus borders, the title, the arm button and the running label, so a new colour has to be
// changed there too.
const QString kFilterViewYellow = QStringLiteral("#FFD600");

QFrame* filterDivider(QFrame::Shape shape, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.24);"));
    return line;
}

QLabel* filterSectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.54); font-size: 11px;"));
    return label;
}

// The chip leaves here without a style; rebuild() gives it one through styleFilterChip() once its
// state is known.
QPushButton* filterCycleChip(const QString& label, QWidget* parent) {
    auto* chip = new QPushButton(label, parent);
    chip->setFocusPolicy(Qt::StrongFocus);
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

// Selection wins over the enabled state, so the current mode stays yellow even while the panel is
// locked. The other colours depend on isEnabled() at the moment of the call, so setEnabled() has
// to come first.
void styleFilterChip(QAbstractButton* chip, bool selected) {
    const QString colour = selected ? kFilterViewYellow
                                    : (chip->isEnabled() ? QStringLiteral("rgba(255,255,255,0.87)")
                                                         : QStringLiteral("rgba(255,255,255,0.3)"));
    chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid rgba(255,255,255,0.38); "
                                       "border-radius: 10px; padding: 2px 10px; background: transparent; }"
                                       "QPushButton:focus { border-color: #FFD600; }")
                            .arg(colour));
}

} // namespace

// The title, arm button and description are created empty and get their text from the rebuild() at
// the end. That call touches every widget pointer, so it must stay after the last one is assigned.
// The controller is held by reference and has to outlive the view; the state may be null.
FilterView::FilterView(FilterSequenceController& controller, VantrelState* state, QWidget* parent)
    : QWidget(parent), _controller(controller), _state(state) {
    setObjectName(QStringLiteral("FilterView"));
    // The palette's Window colour is painted behind a plain widget when auto-fill is on, so the
    // two settings work as a pair.
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x14, 0x14, 0x18));
    setPalette(dark);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);

    // The slot column.
    auto* slotScroll = new QScrollArea(this);
    slotScroll->setFrameShape(QFrame::NoFrame);
    slotScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slotScroll->setWidgetResizable(true);
    auto* slotColumn = new QWidget(slotScroll);
    auto* slotLayout = new QVBoxLayout(slotColumn);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The order here must match the numbers of the FilterSlot values: rebuild() turns a button's
    // index back into a slot with FilterSlot(i), and slotButton() indexes this list by int(slot).
    for (FilterSlot slot : {FilterSlot::blank, FilterSlot::l, FilterSlot::r, FilterSlot::g, FilterSlot::b}) {
        auto* button = new BorderedLabelButton(filterSlotLabel(slot), [this, slot] { _controller.toggleSlot(slot); },
                                               false, true, slotColumn);
        button->setObjectName(QStringLiteral("filterSlot-") + filterSlotLabel(slot));
        slotLayout->addWidget(button);
        _slotButtons << button;
    }
    slotScroll->setWidget(slotColumn);
    // Without a primary screen a size of 1280 × 800 is assumed. A screen whose shorter side
    // exceeds 600 gives the column 5% of its width, a smaller one 15%, and never less than 48
    // pixels: 1280 × 800 gives 64, 800 × 480 gives 120, and 900 × 700 would give 45 and is raised
    // to 48.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1280, 800);
    const double share = std::min(screenSize.width(), screenSize.height()) > 600 ? 0.05 : 0.15;
    slotScroll->setFixedWidth(std::max(48, int(screenSize.width() * share)));
    row->addWidget(slotScroll);
    row->addWidget(filterDivider(QFrame::VLine, this));

    auto* main = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    _title = new QLabel(this);
    _title->setTextFormat(Qt::RichText);
    header->addWidget(_title, 1);
    auto* arm = new QPushButton(this);
    arm->setObjectName(QStringLiteral("filterArm"));
    arm->setFocusPolicy(Qt::StrongFocus);
    connect(arm, &QPushButton::clicked, this, [this] { _controller.toggleArmed(); });
    _arm = arm;
    header->addWidget(arm);
    main->addLayout(header);
    main->addWidget(filterDivider(QFrame::HLine, this));

    main->addWidget(filterSectionTitle(QStringLiteral("Filter status"), this));
    _badges = new QWidget(this);
    _badgeRow = new QHBoxLayout(_badges);
    _badgeRow->setContentsMargins(0, 0, 0, 0);
    auto* badgeScroll = new QScrollArea(this);
    badgeScroll->setFrameShape(QFrame::NoFrame);
    badgeScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    badgeScroll->setWidgetResizable(true);
    badgeScroll->setWidget(_badges);
    // Leaves room for the 28-pixel badges; a long queue scrolls sideways, since just the vertical
    // bar is switched off.
    badgeScroll->setFixedHeight(40);
    main->addWidget(badgeScroll);
    _running = new QLabel(QStringLiteral("Running"), this);
    _running->setStyleSheet(QStringLiteral("color: #FFD600;"));
    main->addWidget(_running);
    main->addWidget(filterDivider(QFrame::HLine, this));

    main->addWidget(filterSectionTitle(QStringLiteral("Intervalometer status"), this));
    auto* chips = new QHBoxLayout;
    _session = filterCycleChip(QStringLiteral("Session"), this);
    _exposure = filterCycleChip(QStringLiteral("Exposure"), this);
    connect(_session, &QAbstractButton::clicked, this, [this] { _controller.setCycleMode(FilterCycleMode::sequence); });
    connect(_exposure, &QAbstractButton::clicked, this, [this] { _controller.setCycleMode(FilterCycleMode::frame); });
    chips->addWidget(_session);
    chips->addWidget(_exposure);
    _description = new QLabel(this);
    _description->setObjectName(QStringLiteral("filterModeDescription"));
    _description->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
    _description->setMinimumWidth(20);
    // A narrow panel wraps the words beside the chips rather than cutting them off.
    _description->setWordWrap(true);
    chips->addWidget(_description, 1);
    main->addLayout(chips);
    main->addStretch(1);
    row->addLayout(main, 1);

    // Connected after all widgets exist, because rebuild() reads them all. Passing this as the
    // receiver ends the connection when the view is destroyed.
    connect(&_controller, &ChangeNotifier::changed, this, &FilterView::rebuild);
    if (_state) _state->onConcerns(VantrelConcern::capture, this, &FilterView::rebuild);
    rebuild();
}

// With no device state, capture counts as inactive and the panel is locked by the controller's own
// flags alone.
bool FilterView::captureActive() const {
    return _state && _state->captureActive();
}

// The plain-text twin of the rich title made in rebuild(); wording and condition have to be kept
// the same in both.
QString FilterView::titleText() const {
    return QStringLiteral("Filter") +
           (_controller.armed() || _controller.running() ? QStringLiteral(" : Active") : QStringLiteral(" : Inactive"));
}

// An empty queue gives an empty list, because the label shown in place of the badges is not
// entered in _badgeLabels.
QStringList FilterView::badgeLabels() const {
    QStringList labels;
    for (const QLabel* badge : _badgeLabels)
        labels << badge->text();
    return labels;
}

int FilterView::highlightedBadge() const {
    return _highlighted;
}

// isHidden() tells whether the label itself was hidden, so the answer holds even while the whole
// panel is not on screen, where isVisible() would be false.
bool FilterView::showsRunning() const {
    return !_running->isHidden();
}

QString FilterView::modeDescription() const {
    return _controller.cycleMode() == FilterCycleMode::sequence ? QStringLiteral("per session sequence")
                                                                : QStringLiteral("Per frame sequence");
}

// Armed, running, moving or capturing locks the slots and the cycle chips. The title and the arm
// button's look follow a narrower test, armed or running, so a filter that is merely moving locks
// the controls while the title still says Inactive.
void FilterView::rebuild() {
    const bool busy = _controller.armed() || _controller.running() || _controller.moving();
    const bool locked = busy || captureActive();
    const QList<FilterSlot> queue = _controller.queue();
    for (int i = 0; i < _slotButtons.size(); ++i) {
        _slotButtons[i]->setEnabled(!locked);
        _slotButtons[i]->setSelected(queue.contains(FilterSlot(i)));
        _slotButtons[i]->update();
    }
    const bool active = _controller.armed() || _controller.running();
    _title->setText(QStringLiteral("<span style='color:white'>Filter</span>") +
                    (active ? QStringLiteral("<span style='color:#FFD600'> : Active</span>")
                            : QStringLiteral("<span style='color:rgba(255,255,255,0.54)'> : Inactive</span>")));
    // Being armed does not disable this button, unlike the slots and chips; otherwise an armed
    // sequence could not be disarmed here.
    _arm->setEnabled(!captureActive() && !_controller.running());
    _arm->setText(active ? QStringLiteral("■") : QStringLiteral("▶"));
    _arm->setAccessibleName(active ? QStringLiteral("Disarm the filter sequence") : QStringLiteral("Arm the filter sequence"));
    _arm->setToolTip(_arm->accessibleName());
    _arm->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(255,255,255,0.38); border-radius: 8px; "
                                       "background: transparent; padding: 4px 12px; color: %1; }"
                                       "QPushButton:focus { border-color: #FFD600; }")
                            .arg(active ? QStringLiteral("#FFD600") : QStringLiteral("rgba(255,255,255,0.54)")));

    // The badges, rebuilt from the queue.
    while (QLayoutItem* item = _badgeRow->takeAt(0)) {
        // takeAt() hands the item over to the caller, and deleting a layout item leaves its widget
        // alive, so both are deleted. The trailing stretch has no widget, and deleting a null
        // pointer does nothing.
        delete item->widget();
        delete item;
    }
    // These pointers refer to the labels just deleted, so the list is emptied before anything can
    // read it.
    _badgeLabels.clear();
    _highlighted = -1;
    const std::optional<FilterSlot> activeSlot = _controller.activeSlot();
    if (queue.isEmpty()) {
        auto* none = new QLabel(_controller.queueLabel(), _badges);
        none->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
        _badgeRow->addWidget(none);
        // A child created under a parent already on screen starts hidden, so new labels are shown
        // explicitly.
        none->show();
    }
    // In frame mode the shot index wraps round the queue: with slots l, r, g and shot 4, 4 % 3 = 1
    // points at r. In sequence mode the index is clamped instead, so 5 would point at g, position
    // 2. The slot at that position must also equal the active one, or no badge is lit and
    // _highlighted stays -1. The loop body runs just for a non-empty queue, so the modulo never
    // divides by zero.
    bool highlightTaken = false;
    for (int i = 0; i < queue.size(); ++i) {
        if (i > 0) {
            auto* arrow = new QLabel(QStringLiteral("→"), _badges);
            arrow->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.54);"));
            _badgeRow->addWidget(arrow);
            arrow->show();
        }
        // One badge lights up: the one of the shot in hand.
        const bool on = _controller.running() && activeSlot == queue[i] && !highlightTaken &&
                        (_controller.cycleMode() == FilterCycleMode::frame
                             ? i == _controller.shotIndex() % int(queue.size())
                             : i == std::clamp(_controller.sequenceIndex(), 0, int(queue.size()) - 1));
        if (on) {
            highlightTaken = true;
            _highlighted = i;
        }
        auto* badge = new QLabel(filterSlotLabel(queue[i]), _badges);
        badge->setAlignment(Qt::AlignCenter);
        // A square of 28 with a corner radius of 14 comes out as a circle; the two numbers change
        // together.
        badge->setFixedSize(28, 28);
        badge->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; border: 1px solid rgba(255,255,255,0.54); "
                                            "border-radius: 14px;")
                                 .arg(on ? kFilterViewYellow : QStringLiteral("rgba(255,255,255,0.87)")));
        _badgeRow->addWidget(badge);
        badge->show();
        _badgeLabels << badge;
    }
    // Takes up the spare width so that the badges stay at the left. It is a layout item too,
    // removed by the next pass's clearing loop.
    _badgeRow->addStretch(1);
    _running->setVisible(_controller.running());

    // Enabled states are set before the two styling calls, which read them to pick the text
    // colour.
    _session->setEnabled(!locked);
    _exposure->setEnabled(!locked);
    styleFilterChip(_session, _controller.cycleMode() == FilterCycleMode::sequence);
    styleFilterChip(_exposure, _controller.cycleMode() == FilterCycleMode::frame);
    const QString description = QStringLiteral(" : ") + modeDescription();
    _description->setText(description);
}
