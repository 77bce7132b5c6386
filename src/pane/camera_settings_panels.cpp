/*
 * Builds the settings panels for the imager and the guider and ties their controls to the device
 * state, the stored preferences and a callback. Clicks go out through programmed_settings,
 * Preferences or VantrelState; the state's change notices come back to follow(), which updates the
 * profile chips and watchdog boxes. The live-view sliders and limit chips read their values once,
 * when built. The state may be null, and the controls that need it then show defaults and change
 * nothing. A given state is kept as a raw pointer and must outlive the panels.
 */
#include "pane/camera_settings_panels.h"

#include "camera_pane/programmed_settings.h"
#include "pane/guider_tuning_panels.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "widgets/after_next_paint.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kSettingsChipStyle = QStringLiteral(
    "QPushButton { color: rgba(255,255,255,0.7); border: 1px solid rgba(255,255,255,0.38); border-radius: 8px;"
    " padding: 4px 8px; background: transparent; }"
    "QPushButton:checked { color: #FFEB3B; border-color: #FFEB3B; }"
    "QPushButton:focus { border: 2px solid palette(highlight); }");
const QString kSettingsLabelStyle = QStringLiteral("color: rgba(255,255,255,0.54);");

QLabel* settingsLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(kSettingsLabelStyle);
    return label;
}

// One row of chips for an int preference; the stored value, else the default, is checked.
QWidget* settingsLimitChips(const QString& title, const char* key, int fallback, const int* values, int count,
                            const std::function<QString(int)>& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsLabel(title, row));
    auto* group = new QButtonGroup(row);
    // A stored value that matches none of the chips leaves the whole row unchecked until one is
    // clicked.
    const qint64 stored = Preferences::instance().getInt(QString::fromLatin1(key)).valueOr(fallback);
    for (int i = 0; i < count; ++i) {
        auto* chip = new QPushButton(text(values[i]), row);
        chip->setCheckable(true);
        chip->setChecked(values[i] == stored);
        chip->setStyleSheet(kSettingsChipStyle);
        group->addButton(chip, values[i]);
        layout->addWidget(chip);
    }
    // The button ids are the values themselves, so the id that arrives is the number to store. key
    // is captured as a bare pointer and read at the click, so its text must outlive the row, as a
    // constant does.
    QObject::connect(group, &QButtonGroup::idClicked, row,
                     [key](int value) { Preferences::instance().setInt(QString::fromLatin1(key), value); });
    layout->addStretch();
    return row;
}

} // namespace

ImagerProgrammedSettings::ImagerProgrammedSettings(VantrelState* state, QWidget* parent)
    : QWidget(parent), _state(state), _profiles(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("ImagerProgrammedSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsLabel(QStringLiteral("Programmed exposure"), this));
    auto* grid = new QGridLayout;
    const QStringList names = programmed_settings::profileNames();
    for (int i = 0; i < names.size(); ++i) {
        auto* chip = new QPushButton(names[i], this);
        chip->setCheckable(true);
        chip->setStyleSheet(kSettingsChipStyle);
        // The index is the chip's id and the profile number passed to selectProfile. It also gives
        // the place, four chips to a row: profile 5 goes to row 1, column 1, counted from 0.
        _profiles->addButton(chip, i);
        grid->addWidget(chip, i / 4, i % 4);
    }
    layout->addLayout(grid);
    connect(_profiles, &QButtonGroup::idClicked, this, [this](int profile) {
        if (_state) programmed_settings::selectProfile(*_state, profile);
    });
    using namespace programmed_settings;
    layout->addWidget(settingsLimitChips(QStringLiteral("Max gain"), kMaxGainKey, kDefaultMaxGain, kMaxGainChips.data(),
                                         int(kMaxGainChips.size()), [](int v) { return QString::number(v); }, this));
    // The preference is kept in microseconds and only the label is divided: 20000 would read 20
    // ms.
    layout->addWidget(settingsLimitChips(
        QStringLiteral("Max exposure"), kMaxExposureKey, kDefaultMaxExposureUs, kMaxExposureChipsUs.data(),
        int(kMaxExposureChipsUs.size()), [](int us) { return QString::number(us / 1000) + QStringLiteral(" ms"); }, this));
    layout->addWidget(settingsLimitChips(QStringLiteral("Target"), kTargetBrightnessKey, kDefaultTargetBrightness,
                                         kTargetBrightnessChips.data(), int(kTargetBrightnessChips.size()),
                                         [](int v) { return QString::number(v); }, this));
    auto* flags = new QHBoxLayout;
    _guide = new QCheckBox(QStringLiteral("Guide watchdog"), this);
    _guide->setObjectName(QStringLiteral("watchdogGuide"));
    _limb = new QCheckBox(QStringLiteral("Bright limb"), this);
    _limb->setObjectName(QStringLiteral("watchdogLimb"));
    for (QCheckBox* box : {_guide, _limb}) {
        box->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
        flags->addWidget(box);
        // Both flags go out together, so a click on one box also sends the other's current value.
        // Unlike toggled, clicked is not emitted by the setChecked calls in follow(), which keeps
        // a state change from being written back.
        connect(box, &QCheckBox::clicked, this, [this] {
            if (_state) programmed_settings::setWatchdogFlags(*_state, _guide->isChecked(), _limb->isChecked());
        });
    }
    flags->addStretch();
    layout->addLayout(flags);
    if (_state)
        _state->onConcerns(VantrelConcerns(VantrelConcern::hardware) | VantrelConcern::guiding, this,
                           &ImagerProgrammedSettings::follow);
    follow();
}

void ImagerProgrammedSettings::loadInto(VantrelState& state) {
    programmed_settings::loadInto(state);
}

void ImagerProgrammedSettings::follow() {
    // Without a state this shows profile 0 and both boxes clear. A profile number with no chip
    // gives a null button, and the checked chip stays as it was.
    if (QAbstractButton* chip = _profiles->button(_state ? _state->programmedProfile() : 0)) chip->setChecked(true);
    _guide->setChecked(_state && _state->watchdogGuideEnabled());
    _limb->setChecked(_state && _state->watchdogLimb());
}

ImagerSettingsView::ImagerSettingsView(VantrelState* state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ImagerSettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* levels = new QGridLayout;
    struct Slider {
        QString title;
        int min, max;
        double value;
    };
    const double black = state ? state->liveViewBlackPoint() : 0, level = state ? state->liveViewLevel() : 1,
                 white = state ? state->liveViewWhitePoint() : 1;
    const Slider sliders[] = {{QStringLiteral("Black"), 0, 95, black * 100},
                              {QStringLiteral("Level"), 20, 250, level * 100},
                              {QStringLiteral("White"), 5, 100, white * 100}};
    QList<QSlider*> made;
    for (int i = 0; i < 3; ++i) {
        levels->addWidget(settingsLabel(sliders[i].title, this), i, 0);
        auto* slider = new QSlider(Qt::Horizontal, this);
        // The sliders count hundredths, so a white point of 1.0 is 100. The range must come before
        // the value: a QSlider starts with 0 to 99 and setValue clamps, so 100 set first would end
        // as 99.
        slider->setRange(sliders[i].min, sliders[i].max);
        slider->setValue(int(std::lround(sliders[i].value)));
        levels->addWidget(slider, i, 1);
        made << slider;
    }
    layout->addLayout(levels);
    // Connected in a second loop because the handler copies the list: a copy taken while the
    // sliders were being made would lack the later ones, and made[2] would be out of range. The
    // starting values set above also send nothing to the state this way.
    for (QSlider* slider : made) {
        connect(slider, &QSlider::valueChanged, this, [state, made] {
            if (state) state->setLiveViewLevels(made[0]->value() / 100.0, made[1]->value() / 100.0, made[2]->value() / 100.0);
        });
    }
    auto* reset = new QPushButton(QStringLiteral("Reset levels"), this);
    reset->setStyleSheet(kSettingsChipStyle);
    connect(reset, &QPushButton::clicked, this, [state, made] {
        // With signals on, the setValue calls could send half-reset levels to the state, such as
        // black 0 with the old level and white. Blocked, the sliders still redraw and the state
        // gets the single reset call below.
        for (QSlider* slider : made) slider->blockSignals(true);
        made[0]->setValue(0);
        made[1]->setValue(100);
        made[2]->setValue(100);
        for (QSlider* slider : made) slider->blockSignals(false);
        if (state) state->resetLiveViewLevels();
    });
    layout->addWidget(reset, 0, Qt::AlignLeft);
    layout->addWidget(new ImagerProgrammedSettings(state, this));
    layout->addStretch();
}

GuiderSettingView::GuiderSettingView(std::function<void(bool)> onGuiderSwitch, bool guiderActive, VantrelState* state,
                                     QWidget* parent)
    : QWidget(parent), _onGuiderSwitch(std::move(onGuiderSwitch)), _active(guiderActive), _state(state) {
    setObjectName(QStringLiteral("GuiderSettingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* box = new QCheckBox(QStringLiteral("Guider view"), this);
    box->setObjectName(QStringLiteral("guiderSwitch"));
    box->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
    box->setChecked(guiderActive);
    // The box has already toggled itself when clicked arrives. switchGuider may refuse and leave
    // _active as it was, so the box is set back from _active; setChecked emits no clicked, so this
    // does not loop.
    connect(box, &QCheckBox::clicked, this, [this, box](bool on) {
        switchGuider(on);
        box->setChecked(_active);
    });
    layout->addWidget(box);
    // The focusers' and the autoguider's settings scroll under the switch.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("guiderSettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new KorvoSettings(content));
    column->addStretch();
    // The autoguider's twenty-one editors come after the panel's first paint, made and polished on
    // one turn and laid out and shown on the next: with the paint, or in one turn, they were a long one.
    QPointer<QWidget> form(content);
    // content may be gone when the paint comes, hence the check on form; column is content's own
    // layout and lives as long as it does.
    callAfterNextPaint(this, content, [form, column] {
        if (!form) return;
        auto* autoguider = new LinGuiderSettings(form);
        autoguider->hide();
        autoguider->ensurePolished();
        // With autoguider as the timer's context, the call is dropped if the form is destroyed in
        // between. Index 1 puts it after KorvoSettings at 0 and before the stretch.
        QTimer::singleShot(0, autoguider, [autoguider, column] {
            column->insertWidget(1, autoguider);
            autoguider->show();
        });
    });
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
}

void GuiderSettingView::switchGuider(bool on) {
    // Switching on goes through even while guiding, and so does switching off without a state. A
    // refusal leaves _active alone and skips the callback.
    if (!on && _state && _state->guidingActive()) {
        addDebugMessage(QStringLiteral("Cannot deactivate guider view while guiding is active"));
        return;
    }
    _active = on;
    if (_onGuiderSwitch) _onGuiderSwitch(on);
}
