/*
 * Builds forms of editors from lists of setting descriptions and ties each editor to the stored
 * preferences. A panel's static settings() list goes to the shared form constructor, which adds
 * one labelled row per entry, and tuningEditor picks the widget by the alternative the variant
 * holds. A stored value is read once, while its editor is made, so a preference changed elsewhere
 * later doesn't show in an open form. From then on a change goes from the widget straight to
 * Preferences; there is no apply step.
 */
#include "pane/guider_tuning_panels.h"

#include "platform/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One sheet for the form: a sheet of each of its forty-odd labels and editors was parsed and
// polished for each of them, a long turn when the panel opened.
const QString kTuningFormStyle =
    QStringLiteral("QLabel { color: rgba(255,255,255,0.54); }"
                   "QComboBox, QComboBox QAbstractItemView, QAbstractSpinBox, QCheckBox { color: rgba(255,255,255,0.87); }");

// The keys listed below are plain ASCII, so reading them as Latin-1 loses nothing.
QString tuningKey(const char* key) {
    return QString::fromLatin1(key);
}

// Makes the editor for one setting as a child of parent. Each branch loads the stored value before
// it connects the change signal, so filling the widget writes nothing: a default or a clamped
// value stays unstored until the user changes it.
QWidget* tuningEditor(const TuningSetting& setting, QWidget* parent) {
    Preferences& prefs = Preferences::instance();
    const QString key = setting.key;
    QWidget* made = nullptr;
    if (const auto* choice = std::get_if<TuningSetting::Choice>(&setting.kind)) {
        auto* box = new QComboBox(parent);
        box->addItems(choice->values);
        const QString stored = prefs.getString(key).value.value_or(choice->fallback);
        // A stored text that isn't in the list gives way to the fallback. If the fallback is
        // missing too, indexOf gives -1 and the max selects the first entry instead of none. With
        // the guide rates, a stored "x30" selects "x50", index 2.
        box->setCurrentIndex(std::max<qsizetype>(0, choice->values.indexOf(
                                                       choice->values.contains(stored) ? stored : choice->fallback)));
        // The key is captured by value, because setting refers to a vector that is gone once the
        // form is built. The text is stored rather than the index, so the values can be reordered
        // without changing a stored choice.
        QObject::connect(box, &QComboBox::currentTextChanged, box,
                         [key](const QString& text) { Preferences::instance().setString(key, text); });
        made = box;
    } else if (const auto* whole = std::get_if<TuningSetting::Whole>(&setting.kind)) {
        auto* box = new QSpinBox(parent);
        // The range comes before the value: a new spin box runs from 0 to 99 and would cut a focal
        // length of 200 to 99.
        box->setRange(whole->min, whole->max);
        if (!whole->unit.isEmpty()) box->setSuffix(QLatin1Char(' ') + whole->unit);
        const qint64 stored = prefs.getInt(key).valueOr(whole->fallback);
        // Clamped in 64 bits before narrowing. For an aperture of 1 to 2000, a stored
        // 4,294,967,301 shows as 2000; narrowed first, it would turn into 5.
        box->setValue(int(std::clamp<qint64>(stored, whole->min, whole->max)));
        QObject::connect(box, &QSpinBox::valueChanged, box,
                         [key](int value) { Preferences::instance().setInt(key, value); });
        made = box;
    } else if (const auto* decimal = std::get_if<TuningSetting::Decimal>(&setting.kind)) {
        auto* box = new QDoubleSpinBox(parent);
        box->setRange(decimal->min, decimal->max);
        // The editor rounds to one decimal, so a stored 12.34 shows as 12.3 while the preference
        // keeps 12.34 until an edit.
        box->setDecimals(1);
        const double stored = prefs.getDouble(key).valueOr(decimal->fallback);
        // Tested first because NaN passes through clamp unchanged. An infinite value takes the
        // fallback too, not the edge of the range.
        box->setValue(std::isfinite(stored) ? std::clamp(stored, decimal->min, decimal->max) : decimal->fallback);
        QObject::connect(box, &QDoubleSpinBox::valueChanged, box,
                         [key](double value) { Preferences::instance().setDouble(key, value); });
        made = box;
    } else if (const auto* flag = std::get_if<TuningSetting::Flag>(&setting.kind)) {
        auto* box = new QCheckBox(parent);
        box->setChecked(prefs.getBool(key).valueOr(flag->fallback));
        QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Preferences::instance().setBool(key, on); });
        made = box;
    }
    // The preference key doubles as the object name, so an editor can be found by the key it
    // edits.
    made->setObjectName(key);
    return made;
}

} // namespace

TuningSettingsForm::TuningSettingsForm(const QString& title, std::vector<TuningSetting> settings, QWidget* parent)
    : QWidget(parent) {
    // Set before any child exists, so the labels and editors don't have to be styled a second
    // time.
    setStyleSheet(kTuningFormStyle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(title, this);
    layout->addWidget(heading);
    auto* form = new QFormLayout;
    // In a narrow pane, an editor that doesn't fit beside its label moves to the line below it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (const TuningSetting& setting : settings) {
        auto* label = new QLabel(setting.label, this);
        form->addRow(label, tuningEditor(setting, this));
    }
    layout->addLayout(form);
}

std::vector<TuningSetting> KorvoSettings::settings() {
    const TuningSetting::Whole speed{0, 255, 100, QStringLiteral("ms")};
    return {{tuningKey("korvo_settings_imager_slow_focus_speed"), QStringLiteral("Imager slow focus"), speed},
            {tuningKey("korvo_settings_guider_slow_focus_speed"), QStringLiteral("Guider slow focus"), speed}};
}

// settings() has to be static: it is called for the base class's arguments, before this object is
// constructed.
KorvoSettings::KorvoSettings(QWidget* parent) : TuningSettingsForm(QStringLiteral("Focusers"), settings(), parent) {
    setObjectName(QStringLiteral("KorvoSettings"));
}

// The order here is the order of the rows. Keys and choice texts are what gets stored, so renaming
// a key loses its stored value, and renaming a choice sends a stored one back to the fallback.
std::vector<TuningSetting> LinGuiderSettings::settings() {
    using Choice = TuningSetting::Choice;
    using Whole = TuningSetting::Whole;
    using Decimal = TuningSetting::Decimal;
    using Flag = TuningSetting::Flag;
    // Right ascension and declination share these descriptions, which keeps their ranges and
    // defaults equal; a change here moves both.
    const Whole frames{1, 100, 1, {}};
    const Decimal proportional{0, 100, 10}, integral{0, 100, 0};
    const Whole maxPulse{1, 10000, 5000, QStringLiteral("ms")}, minPulse{0, 10000, 2, QStringLiteral("ms")};
    return {
        {tuningKey("lin_guider_settings_guide_rate"), QStringLiteral("Guide rate"),
         Choice{{QStringLiteral("x100"), QStringLiteral("x75"), QStringLiteral("x50"), QStringLiteral("x25"),
                 QStringLiteral("x12")},
                QStringLiteral("x50")}},
        {tuningKey("lin_guider_settings_square_size"), QStringLiteral("Square size"),
         Choice{{QStringLiteral("size16"), QStringLiteral("size32"), QStringLiteral("size64"), QStringLiteral("size128")},
                QStringLiteral("size32")}},
        {tuningKey("lin_guider_settings_threshold_algorithm"), QStringLiteral("Threshold"),
         Choice{{QStringLiteral("smart"), QStringLiteral("auto"), QStringLiteral("noThreshold")}, QStringLiteral("smart")}},
        {tuningKey("lin_guider_settings_aperture"), QStringLiteral("Aperture"), Whole{1, 2000, 35, QStringLiteral("mm")}},
        {tuningKey("lin_guider_settings_focal_length"), QStringLiteral("Focal length"),
         Whole{1, 20000, 200, QStringLiteral("mm")}},
        {tuningKey("lin_guider_settings_dithering"), QStringLiteral("Dithering"), Flag{true}},
        {tuningKey("lin_guider_settings_dithering_range"), QStringLiteral("Dithering range"), Whole{0, 100, 5, {}}},
        {tuningKey("lin_guider_finetune_ra_plus_directions"), QStringLiteral("RA +"), Flag{true}},
        {tuningKey("lin_guider_finetune_ra_minus_directions"), QStringLiteral("RA −"), Flag{true}},
        {tuningKey("lin_guider_finetune_dec_plus_directions"), QStringLiteral("Dec +"), Flag{true}},
        {tuningKey("lin_guider_finetune_dec_minus_directions"), QStringLiteral("Dec −"), Flag{true}},
        {tuningKey("lin_guider_finetune_ra_frames"), QStringLiteral("RA frames"), frames},
        {tuningKey("lin_guider_finetune_dec_frames"), QStringLiteral("Dec frames"), frames},
        {tuningKey("lin_guider_finetune_ra_prop_gain"), QStringLiteral("RA proportional gain"), proportional},
        {tuningKey("lin_guider_finetune_dec_prop_gain"), QStringLiteral("Dec proportional gain"), proportional},
        {tuningKey("lin_guider_finetune_ra_int_gain"), QStringLiteral("RA integral gain"), integral},
        {tuningKey("lin_guider_finetune_dec_int_gain"), QStringLiteral("Dec integral gain"), integral},
        {tuningKey("lin_guider_finetune_ra_max_pulse"), QStringLiteral("RA max pulse"), maxPulse},
        {tuningKey("lin_guider_finetune_dec_max_pulse"), QStringLiteral("Dec max pulse"), maxPulse},
        {tuningKey("lin_guider_finetune_ra_min_pulse"), QStringLiteral("RA min pulse"), minPulse},
        {tuningKey("lin_guider_finetune_dec_min_pulse"), QStringLiteral("Dec min pulse"), minPulse},
    };
}

LinGuiderSettings::LinGuiderSettings(QWidget* parent)
    : TuningSettingsForm(QStringLiteral("Autoguider"), settings(), parent) {
    setObjectName(QStringLiteral("LinGuiderSettings"));
}
