/*
 * Builds a panel for timed exposure series: a row of mode buttons, an on/off button, and a stack
 * of pages whose spin boxes are kept in the preferences. User actions and outside calls change the
 * panel's flag and mode, and one refresh then derives title, buttons and visible page from those
 * two. The page classes differ in their field tables and in how they unpack the value list into a
 * typed callback. Pages load when first shown, so a page's values go unreported until its mode has
 * been opened. Results leave through callbacks, which may be empty.
 */
#include "pane/intervalometer_view.h"

#include "platform/preferences.h"
#include "platform/stored_number.h"
#include "widgets/bordered_label_button.h"
#include "widgets/colour_opacity.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Four value boxes a row keep the panel within the pane's width; more rows scroll.
constexpr int kValuesColumns = 4;

// The order is a contract with RemoteAstro, which unpacks by position: the twelve exposures take
// indexes 0 to 11 and the interval index 12.
QList<RemoteValuesView::Field> astroFields() {
    QList<RemoteValuesView::Field> fields;
    // The seconds make both the label and the preference key, so 60 gives "60s" and
    // remote_astro_60seconds. Changing a number here also abandons the count stored under its old
    // key.
    for (int seconds : {2, 4, 8, 15, 30, 60, 120, 240, 480, 960, 1920, 3840})
        fields.append({QStringLiteral("%1s").arg(seconds), QStringLiteral("remote_astro_%1seconds").arg(seconds), 0, 0, 9999});
    fields.append({QStringLiteral("Interval"), QStringLiteral("remote_astro_interval_time"), 10, 0, 86400});
    return fields;
}

} // namespace

// ---- Values ----

RemoteValuesView::RemoteValuesView(QList<Field> fields, std::function<void(const QList<int>&)> report, QWidget* parent)
    : QWidget(parent), _fields(std::move(fields)), _report(std::move(report)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < _fields.size(); ++i) {
        const Field& field = _fields[i];
        auto* label = new QLabel(field.label, this);
        label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); font-size: 11px;"));
        auto* box = new QSpinBox(this);
        // The range goes in before the value, since a spin box clamps a new value to the range it
        // has at that moment.
        box->setRange(field.minimum, field.maximum);
        box->setValue(field.defaultValue);
        box->setAccessibleName(field.label);
        box->setObjectName(field.key);
        // Each field takes two grid rows, label above box. Field 5 lands at 5 / 4 * 2 = row 2,
        // column 1, with its box in row 3.
        const int row = (i / kValuesColumns) * 2, column = i % kValuesColumns;
        grid->addWidget(label, row, column);
        grid->addWidget(box, row + 1, column);
        // Connected after the default is set, so building the view neither writes a preference nor
        // reports.
        connect(box, &QSpinBox::valueChanged, this, [this, i] { changedAt(i); });
        _boxes << box;
    }
}

// The list follows the order of the fields, which the reports rely on when they index it.
QList<int> RemoteValuesView::values() const {
    QList<int> list;
    for (const QSpinBox* box : _boxes)
        list << box->value();
    return list;
}

// Later shows keep what the boxes hold: the preferences are read once per view, at its first show.
void RemoteValuesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_loaded) load();
}

void RemoteValuesView::load() {
    const Preferences& prefs = Preferences::instance();
    for (int i = 0; i < _fields.size(); ++i) {
        // Without the blocker each setValue would run changedAt, storing the value again and
        // reporting a list in which the later boxes still hold their defaults. One report follows
        // when all are filled.
        const QSignalBlocker quiet(_boxes[i]);
        // A stored figure off the box's range (or past an int) is refused, not cut to its low bits.
        const Field& field = _fields[i];
        // The field's own limits decide what is accepted: a stored 75 for Minutes, range 0 to 59,
        // leaves the box at its default 0.
        const IncomingRange range{double(field.minimum), double(field.maximum)};
        _boxes[i]->setValue(
            int(checkedPreference(prefs.getInt(field.key), range, field.key).value_or(field.defaultValue)));
    }
    _loaded = true;
    if (_report) _report(values());
}

// Stores only the box that changed but reports the whole list, because the typed callbacks take
// all values at once.
void RemoteValuesView::changedAt(int index) {
    Preferences::instance().setInt(_fields[index].key, _boxes[index]->value());
    if (_report) _report(values());
}

RemoteBulb::RemoteBulb(decltype(IntervalometerCallbacks::onBulbValues) report, QWidget* parent)
    : RemoteValuesView({{QStringLiteral("Hours"), QStringLiteral("remote_bulb_hours"), 0, 0, 99},
                        {QStringLiteral("Minutes"), QStringLiteral("remote_bulb_minutes"), 0, 0, 59},
                        {QStringLiteral("Seconds"), QStringLiteral("remote_bulb_seconds"), 0, 0, 59},
                        {QStringLiteral("Frames"), QStringLiteral("remote_bulb_frame_count"), 1, 1, 9999},
                        {QStringLiteral("Interval"), QStringLiteral("remote_bulb_interval_time"), 10, 0, 86400}},
                       [report = std::move(report)](const QList<int>& v) {
                           // The indexes match the field table above, so a field inserted there
                           // shifts every later argument here.
                           if (report) report(v[0], v[1], v[2], v[3], v[4]);
                       },
                       parent) {}

RemoteTimelapse::RemoteTimelapse(decltype(IntervalometerCallbacks::onTimelapseValues) report, QWidget* parent)
    : RemoteValuesView({{QStringLiteral("Frames"), QStringLiteral("remote_timelapse_frame_count"), 1, 1, 99999},
                        {QStringLiteral("Interval"), QStringLiteral("remote_timelapse_interval_time"), 10, 0, 86400}},
                       [report = std::move(report)](const QList<int>& v) {
                           if (report) report(v[0], v[1]);
                       },
                       parent) {}

RemoteAstro::RemoteAstro(decltype(IntervalometerCallbacks::onAstroValues) report, QWidget* parent)
    : RemoteValuesView(astroFields(),
                       [report = std::move(report)](const QList<int>& v) {
                           std::array<int, 12> counts{};
                           // The first twelve values fill the array in ladder order, counts[0] for
                           // 2 s up to counts[11] for 3840 s; the thirteenth is the interval.
                           for (size_t i = 0; i < counts.size(); ++i)
                               counts[i] = v[qsizetype(i)];
                           if (report) report(counts, v[12]);
                       },
                       parent) {}

// ---- The panel ----

const QStringList& IntervalometerView::modes() {
    // The order fixes the order of the buttons, and modeButton uses a position in this list as an
    // index into them.
    static const QStringList list{QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("A"), QStringLiteral("B"),
                                  QStringLiteral("T")};
    return list;
}

// The member order in the class matters: the callbacks and the stack must exist before the pages
// that are built from them.
IntervalometerView::IntervalometerView(IntervalometerCallbacks callbacks, bool active, std::optional<QString> mode,
                                       QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks)), _on(active), _title(new QLabel(this)),
      _onOff(new QPushButton(this)), _stack(new QStackedWidget(this)), _empty(new QWidget(_stack)),
      _bulb(new RemoteBulb(_callbacks.onBulbValues, _stack)),
      _timelapse(new RemoteTimelapse(_callbacks.onTimelapseValues, _stack)),
      _astro(new RemoteAstro(_callbacks.onAstroValues, _stack)) {
    setObjectName(QStringLiteral("IntervalometerView"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x14, 0x14, 0x18));
    setPalette(dark);
    // An unknown mode is dropped without a report here, unlike in follow.
    if (mode && modes().contains(*mode)) _mode = mode;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    auto* header = new QHBoxLayout;
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    header->addWidget(_title, 1);
    _onOff->setObjectName(QStringLiteral("intervalometerOnOff"));
    _onOff->setFocusPolicy(Qt::StrongFocus);
    connect(_onOff, &QPushButton::clicked, this, [this] { toggleOn(); });
    header->addWidget(_onOff);
    column->addLayout(header);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    for (const QString& m : modes()) {
        auto* button = new BorderedLabelButton(m, [this, m] { selectMode(m); }, false, true, this);
        button->setObjectName(QStringLiteral("intervalometerMode-") + m);
        buttons->addWidget(button);
        _modeButtons << button;
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    _stack->addWidget(_empty);
    _stack->addWidget(_bulb);
    _stack->addWidget(_timelapse);
    _stack->addWidget(_astro);
    column->addWidget(_stack, 1);
    // Runs after buttons and pages exist, as it touches them all. It also calls captureActive,
    // which must therefore be callable during construction.
    refresh();
}

QString IntervalometerView::titleText() const {
    return QStringLiteral("Intervalometer") + (_on ? QStringLiteral(" : Active") : QStringLiteral(" : Inactive"));
}

// Gives null for a mode outside the list, so callers must check.
BorderedLabelButton* IntervalometerView::modeButton(const QString& mode) const {
    const qsizetype at = modes().indexOf(mode);
    return at < 0 ? nullptr : _modeButtons[at];
}

QWidget* IntervalometerView::currentValuesView() const {
    QWidget* shown = _stack->currentWidget();
    return shown == _empty ? nullptr : shown;
}

// The refresh comes before the report. On a visible panel it can show a page for the first time,
// so that page's values are reported ahead of the new mode.
void IntervalometerView::selectMode(const QString& mode) {
    _mode = mode;
    refresh();
    if (_callbacks.onModeChanged) _callbacks.onModeChanged(mode);
}

void IntervalometerView::toggleOn() {
    _on = !_on;
    // Switching off also drops the mode, while switching on keeps the chosen one.
    if (!_on) _mode.reset();
    refresh();
    // The callback may call follow and set the mode again, so the test below reads the mode afresh
    // after it.
    if (_callbacks.onActiveChanged) _callbacks.onActiveChanged(_on);
    // The pane keeps the mode of a capture that runs on; the view then follows it back.
    if (!_on && !_mode && _callbacks.onModeChanged) _callbacks.onModeChanged(std::nullopt);
}

// Takes over the caller's state without echoing the flag back. The one report it can make needs a
// mode that was held and an unknown one coming in: with "B" held, "X" clears it and reports once,
// and a second "X" finds nothing held and stays silent.
void IntervalometerView::follow(bool active, std::optional<QString> mode) {
    const bool known = mode && modes().contains(*mode);
    _on = active;
    // Must be read before the mode is overwritten on the next line.
    const bool cleared = !known && _mode.has_value();
    _mode = known ? mode : std::nullopt;
    refresh();
    // A mode the buttons do not have is dropped for the pane too.
    if (cleared && mode && _callbacks.onModeChanged) _callbacks.onModeChanged(std::nullopt);
}

void IntervalometerView::refresh() {
    _title->setText(titleText());
    // An empty mode equals no text, so with none chosen every button is deselected.
    for (BorderedLabelButton* button : _modeButtons)
        button->setSelected(_mode == button->text());
    // The button stays usable while a capture runs or the panel is on, even with no mode;
    // otherwise a mode must be chosen first. A missing callback counts as no capture.
    const bool capturing = _callbacks.captureActive && _callbacks.captureActive();
    _onOff->setEnabled(capturing || _on || _mode.has_value());
    _onOff->setText(_on ? QStringLiteral("■") : QStringLiteral("▶"));
    _onOff->setAccessibleName(_on ? QStringLiteral("Switch the intervalometer off")
                                  : QStringLiteral("Switch the intervalometer on"));
    _onOff->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(255,255,255,0.38); border-radius: 8px; "
                                       "background: transparent; padding: 4px 12px; color: %1; }"
                                       "QPushButton:focus { border-color: #FFD600; }")
                            .arg(_on ? QStringLiteral("#FFD600") : QStringLiteral("rgba(255,255,255,0.7)")));
    // "15", "30" and no mode have no values to edit and fall through to the empty page.
    if (_mode == QLatin1String("B")) _stack->setCurrentWidget(_bulb);
    else if (_mode == QLatin1String("T")) _stack->setCurrentWidget(_timelapse);
    else if (_mode == QLatin1String("A")) _stack->setCurrentWidget(_astro);
    else _stack->setCurrentWidget(_empty);
}
