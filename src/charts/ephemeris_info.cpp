/*
 * Builds the information card for the selected target and keeps its texts current. The constructor
 * picks a layout from the object's kind: a sky browser from an installed factory, a card for a
 * star or deep-sky object, or the ephemeris table. Each changing label is stored in _shown with a
 * function that derives its text from the inputs, so refresh can rewrite the texts without
 * rebuilding anything. When refresh returns false a new card is needed, and takePortrait lets the
 * old card's portrait pass to the new card's constructor. Factories have to be installed before
 * the cards that use them are built.
 */
#include "charts/ephemeris_info.h"

#include "astronomy/site_clock.h"
#include "charts/chart_time_text.h"
#include "platform/formats.h"
#include "platform/idle_turns.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

// One factory shared by all cards, created empty on first use so that it does not depend on the
// start-up order of other static objects. The reference lets the setter replace it in place.
EphemerisInfo::SkyBrowserFactory& ephemerisSkyBrowserFactory() {
    static EphemerisInfo::SkyBrowserFactory factory;
    return factory;
}

EphemerisInfo::ObjectPortraitFactory& ephemerisPortraitFactory() {
    static EphemerisInfo::ObjectPortraitFactory factory;
    return factory;
}

// A white (or given) colour at a percentage of opacity, the alpha cut as a style sheet's rgba() cuts it.
QColor ephemerisTextColour(int percent, QRgb rgb = qRgb(255, 255, 255)) {
    QColor colour(rgb);
    // Integer division drops the fraction: 54 % gives 137, not 138. The percentage has to stay
    // within 0 to 100.
    colour.setAlpha(percent * 255 / 100);
    return colour;
}

// A card's text, made selectable when the pointer first comes over it. A selectable label keeps a
// text document of its own, and making one for each of the card's fifty labels at every build of the
// card cost more than the rest of the build. The label looks the same either way.
class EphemerisCardText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* event) override {
        const QEvent::Type type = event->type();
        // The press is checked too, for a press that arrives without an Enter before it. The flags
        // are set before the base class handles the event, so that same press can already start a
        // selection.
        if (!_selectable && (type == QEvent::Enter || type == QEvent::MouseButtonPress)) {
            _selectable = true;
            setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        return QLabel::event(event);
    }

private:
    bool _selectable = false;
};

// The look is set as a font and a palette: a style sheet of each label's own is parsed and polished
// anew for every label of every card.
QLabel* ephemerisText(const QString& text, QWidget* parent, int pixelSize, const QColor& colour,
                      QFont::Weight weight = QFont::Normal, bool italic = false) {
    auto* label = new EphemerisCardText(text, parent);
    // Starting from the label's own font keeps the application's family; only the size, weight and
    // slant are changed. The label belongs to the parent, so the returned pointer needs no
    // deleting.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (weight != QFont::Normal) font.setWeight(weight);
    if (italic) font.setItalic(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The card's fonts as ephemerisText sets them: the fields' plain and italic, the titles', the
// server line's.
struct EphemerisCardFont {
    int pixelSize;
    QFont::Weight weight;
    bool italic;
};
// Keep these in step with the sizes and weights that _field, ephemerisTitle and the server line
// ask for. A look that is missing here still works, but its font is first prepared while the card
// is being shown.
constexpr std::array kEphemerisCardFonts = {
    EphemerisCardFont{12, QFont::Normal, false}, EphemerisCardFont{12, QFont::Normal, true},
    EphemerisCardFont{14, QFont::Medium, false}, EphemerisCardFont{14, QFont::Bold, false}};

// Draws a sample into a small off-screen image that is thrown away. What remains is Qt's loaded
// font and cached glyphs, which the card's labels then find ready. The index has to be within
// kEphemerisCardFonts, as it is not checked.
void prepareEphemerisCardFont(int which) {
    const EphemerisCardFont& made = kEphemerisCardFonts[std::size_t(which)];
    // The font set for QLabel is the one the labels start from; another starting font could
    // prepare a different family.
    QFont font = QApplication::font("QLabel");
    font.setPixelSize(made.pixelSize);
    if (made.weight != QFont::Normal) font.setWeight(made.weight);
    font.setItalic(made.italic);
    QImage canvas(160, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setFont(font);
    // The sample mixes letters, digits and the degree, minute and second marks that the fields
    // show.
    p.drawText(canvas.rect(), Qt::AlignCenter, QStringLiteral("RA/Dec 05h 35' 17\" -05\u00b0 23' Alt/Az"));
}

QLabel* ephemerisTitle(const QString& text, QWidget* parent) {
    return ephemerisText(text, parent, 14, ephemerisTextColour(70), QFont::Medium);
}

// A one-pixel line in white at a percentage of opacity across a band of its height, painted: a style
// sheet here would send the whole card through style-sheet polishing.
class EphemerisDivider : public QWidget {
public:
    EphemerisDivider(QWidget* parent, int percent, int band) : QWidget(parent), _colour(ephemerisTextColour(percent)) {
        setFixedHeight(band);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The line sits in the middle of the band: a band of 16 puts it at y = 7, a band of 1 at y
        // = 0.
        QPainter(this).fillRect(QRect(0, (height() - 1) / 2, width(), 1), _colour);
    }

private:
    QColor _colour;
};

// The object cards' box of rise, transit and set: a faint fill with rounded corners, painted for
// the same reason.
class EphemerisEventsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ephemerisTextColour(5));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

QWidget* ephemerisDivider(QWidget* parent, int percent, int band) {
    return new EphemerisDivider(parent, percent, band);
}

// Turns a missing angle into the empty alternative, which fieldValue shows as "--". Passed
// straight to formatDMS, a missing angle would read as zero degrees.
EphemerisSizeValue ephemerisDegrees(const std::optional<double>& value) {
    if (!value) return std::monostate{};
    return *value;
}

// Lowers everything after the first letter, so both "JUPITER" and "jupiter" become "Jupiter".
QString ephemerisCapitalised(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

QString ephemerisFixedDegrees(double value, int decimals) {
    return toFixed(value, decimals) + QStringLiteral("°");
}

} // namespace

void prepareEphemerisCardFonts(QObject* owner, std::function<void()> then) {
    // Each step receives one index into kEphemerisCardFonts, so a new entry there adds a step
    // without a change here.
    runOneStepPerTurn(owner, int(kEphemerisCardFonts.size()), prepareEphemerisCardFont, std::move(then));
}

// Affects only cards built afterwards. An empty function removes the factory, and
// hasSkyBrowserFactory then returns false.
void EphemerisInfo::setSkyBrowserFactory(SkyBrowserFactory factory) {
    ephemerisSkyBrowserFactory() = std::move(factory);
}

void EphemerisInfo::setObjectPortraitFactory(ObjectPortraitFactory factory) {
    ephemerisPortraitFactory() = std::move(factory);
}

bool EphemerisInfo::hasSkyBrowserFactory() {
    return bool(ephemerisSkyBrowserFactory());
}

bool EphemerisInfo::hasObjectPortraitFactory() {
    return bool(ephemerisPortraitFactory());
}

// Case is ignored. A missing or unlisted kind, such as a planet, gets the table. The constructor
// and shapeOf both ask here, so they cannot disagree about the layout of the same inputs.
EphemerisInfo::Layout EphemerisInfo::layoutFor(const std::optional<QString>& kind) {
    const QString k = kind ? kind->toUpper() : QString();
    if (k == QLatin1String("HOME")) return Layout::skyBrowser;
    if (k == QLatin1String("DSO")) return Layout::dsoCard;
    if (k == QLatin1String("STAR")) return Layout::starCard;
    return Layout::ephemerisTable;
}

QString EphemerisInfo::formatHMS(double hours) {
    return formatClockHMS(hours);
}

QString EphemerisInfo::formatDMS(std::optional<double> degrees) {
    // No value reads as zero, while a value that is not finite gives dashes. Callers that want a
    // missing angle shown as missing go through fieldValue.
    if (!degrees) degrees = 0.0;
    if (!std::isfinite(*degrees)) return QStringLiteral("--° --' --\"");
    const SexagesimalParts p = sexagesimalParts(std::abs(*degrees));
    // The sign comes from the original value because the parts are taken from its magnitude. That
    // keeps it when the whole degrees are zero: -0.5 gives -00° 30' 00".
    return (*degrees < 0 ? QStringLiteral("-") : QString()) + zeroPadded(p.units, 2) + QStringLiteral("° ") +
           zeroPadded(p.minutes, 2) + QStringLiteral("' ") + zeroPadded(p.seconds, 2) + QLatin1Char('"');
}

QString EphemerisInfo::formatDate(const DateTime& time) {
    // The calendar day is that of the site's clock, so near midnight it can differ from the day in
    // the time passed in.
    const DateTime local = SiteClock::toLocal(time);
    return QString::number(local.year()) + QLatin1Char('-') + zeroPadded(local.month(), 2) + QLatin1Char('-') +
           zeroPadded(local.day(), 2);
}

// Prints the time's own hour, minute and second without converting them, unlike formatDate, so the
// caller passes a time already in the zone to be shown.
QString EphemerisInfo::formatRiseSet(const std::optional<DateTime>& time) {
    if (!time) return QStringLiteral("--:--:--");
    return zeroPadded(time->hour(), 2) + QLatin1Char(':') + zeroPadded(time->minute(), 2) + QLatin1Char(':') +
           zeroPadded(time->second(), 2);
}

QString EphemerisInfo::formatDegrees(std::optional<double> degrees) {
    const double value = degrees.value_or(0.0);
    return std::isfinite(value) ? ephemerisFixedDegrees(value, 2) : QStringLiteral("--°");
}

QString EphemerisInfo::dsoCardTitle(const std::optional<QString>& name, const std::optional<QString>& type) {
    const QString t = type ? type->toLower() : QString();
    // Trimming removes the trailing space when there is no name, leaving just "Asteroid".
    if (t == QLatin1String("asteroid")) return (QStringLiteral("Asteroid ") + name.value_or(QString())).trimmed();
    if (t == QLatin1String("comet")) return (QStringLiteral("Comet ") + name.value_or(QString())).trimmed();
    return name ? QStringLiteral("DSO ") + *name : QStringLiteral("DSO");
}

QString EphemerisInfo::dsoTypeDescription(const QString& type) {
    static const QHash<QString, QString> kDescriptions{
        {QStringLiteral("GX"), QStringLiteral("Galaxy")},
        {QStringLiteral("GC"), QStringLiteral("Globular Cluster")},
        {QStringLiteral("OC"), QStringLiteral("Open Cluster")},
        {QStringLiteral("PN"), QStringLiteral("Planetary Nebula")},
        {QStringLiteral("NB"), QStringLiteral("Nebula")},
        {QStringLiteral("DN"), QStringLiteral("Dark Nebula")},
        {QStringLiteral("DS"), QStringLiteral("Double Star")},
        {QStringLiteral("G"), QStringLiteral("Galaxy")},
        {QStringLiteral("C"), QStringLiteral("Cluster")},
        {QStringLiteral("N"), QStringLiteral("Nebula")},
        {QStringLiteral("P"), QStringLiteral("Planetary Nebula")},
        {QStringLiteral("S"), QStringLiteral("Star")},
        {QStringLiteral("CG"), QStringLiteral("Cluster with Nebulosity")},
        {QStringLiteral("SNR"), QStringLiteral("Supernova Remnant")},
        {QStringLiteral("EN"), QStringLiteral("Emission Nebula")},
        {QStringLiteral("RN"), QStringLiteral("Reflection Nebula")},
        {QStringLiteral("PG"), QStringLiteral("Peculiar Galaxy")},
        {QStringLiteral("IG"), QStringLiteral("Interacting Galaxies")},
        {QStringLiteral("AGN"), QStringLiteral("Active Galactic Nucleus")},
        {QStringLiteral("QSO"), QStringLiteral("Quasar")},
        {QStringLiteral("BN"), QStringLiteral("Bright Nebula")},
        {QStringLiteral("ASTEROID"), QStringLiteral("Asteroid")},
        {QStringLiteral("COMET"), QStringLiteral("Comet")},
        {QStringLiteral("A"), QStringLiteral("Asterism")},
    };
    // The lookup ignores case, so "gx" gives "Galaxy". An unknown code comes back exactly as it
    // was passed, which keeps descriptive types readable.
    return kDescriptions.value(type.toUpper(), type);
}

// Text passes through unchanged and an empty value gives "--". A number is read by its label:
// 12.34 under "Size" becomes 12.3', while 90.5 under "Rise Az" becomes 90° 30' 00". The final
// std::get expects a double, so a new alternative in the variant needs its own test before it.
QString EphemerisInfo::fieldValue(const QString& label, const EphemerisSizeValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return QStringLiteral("--");
    if (const QString* text = std::get_if<QString>(&value)) return *text;
    const double number = std::get<double>(value);
    if (label == QLatin1String("Size")) return toFixed(number, 1) + QLatin1Char('\'');
    return formatDMS(number);
}

QString EphemerisInfo::moonAgeText(int days, int hours, int minutes) {
    return zeroPadded(days, 2) + QStringLiteral("d ") + zeroPadded(hours, 2) + QStringLiteral("h ") +
           zeroPadded(minutes, 2) + QLatin1Char('m');
}

EphemerisInfo::RightColumn EphemerisInfo::rightColumn(const EphemerisInfoInputs& in) {
    const QString kind = in.objectKind ? in.objectKind->toUpper() : QString();
    // The Sun already has the left column, so choosing it, the Moon or nothing puts the Moon on
    // the right. Any other kind shows the object's own values, and the last field, false here,
    // hides the Moon's block.
    if (in.objectKind && kind != QLatin1String("MOON") && kind != QLatin1String("SUN"))
        return {ephemerisCapitalised(*in.objectKind),
                in.objectRise,
                in.objectTransit,
                in.objectSet,
                in.objectAlt,
                in.objectAz,
                false};
    return {QStringLiteral("Moon"), in.moonRise, in.moonTransit, in.moonSet, in.moonAlt, in.moonAz, true};
}

// A key for everything that setting texts cannot change. Two inputs with equal keys can share one
// card. The table has a single key for all its targets, so going from the Moon to a planet only
// changes texts and the visible blocks.
QString EphemerisInfo::shapeOf(const EphemerisInfoInputs& in) {
    switch (layoutFor(in.objectKind)) {
    case Layout::skyBrowser: return QStringLiteral("browser");
    // The name and type are those the portrait is made from, so a change in either calls for a new
    // card. The line breaks keep the two parts from running together.
    case Layout::dsoCard: return QStringLiteral("dso\n") + in.dsoName.value_or(QString()) + QLatin1Char('\n') + in.dsoType.value_or(QString());
    case Layout::starCard: return QStringLiteral("star\n") + in.starName.value_or(QString());
    case Layout::ephemerisTable: return QStringLiteral("table");
    }
    return {};
}

// Returns false without touching the card when the new inputs need another shape, or when the card
// holds the sky browser, which is not updated through here. The caller then builds a new card. On
// success the inputs are stored first, because the text functions and _showBlocks read them from
// _in.
bool EphemerisInfo::refresh(EphemerisInfoInputs inputs) {
    if (_layout == Layout::skyBrowser || shapeOf(inputs) != shapeOf(_in)) return false;
    _in = std::move(inputs);
    for (const ShownText& shown : _shown) {
        if (!shown.label) continue;
        const QString text = shown.text(_in);
        // Labels whose text stays the same are left alone, which is the common case when only the
        // time moves on.
        if (text != shown.label->text()) shown.label->setText(text);
    }
    _showBlocks();
    return true;
}

// Creates a label and registers it for refresh. The function is called again with later inputs, so
// it should read its values from its argument and capture only what stays fixed for the card's
// life.
QLabel* EphemerisInfo::_text(ShownText::Text text, QWidget* parent, int pixelSize, const QColor& colour,
                             QFont::Weight weight) {
    // The first text has to be worked out before the function is moved into _shown on the next
    // line.
    QLabel* label = ephemerisText(text(_in), parent, pixelSize, colour, weight);
    _shown.push_back({label, std::move(text)});
    return label;
}

QLabel* EphemerisInfo::_title(ShownText::Text text, QWidget* parent) {
    QLabel* label = ephemerisTitle(text(_in), parent);
    _shown.push_back({label, std::move(text)});
    return label;
}

// A label over its value: the label in white at 54 %, 4 px, the value in white at 70 %, both 12 px.
// A layout, not a widget of its own: the card has some twenty of them, and each widget is one more
// to create, polish and paint when the card is built.
QVBoxLayout* EphemerisInfo::_field(const QString& label, ShownText::Text value, QWidget* parent) {
    // The layout starts without an owner: the caller adds it to a layout of the same parent
    // widget, which then takes it over.
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(ephemerisText(label, parent, 12, ephemerisTextColour(54)));
    QLabel* shown = _text(std::move(value), parent, 12, ephemerisTextColour(70));
    // The name is built from the label alone, so it is not unique in the table, where "Rise"
    // stands in both columns.
    shown->setObjectName(QStringLiteral("value:") + label);
    column->addWidget(shown);
    // Holds the label and value at the top when the neighbour in the same row is taller.
    column->addStretch();
    return column;
}

// The layout is read from _in because inputs has already been moved from. Members are initialised
// in the order of their declaration, so _in has to be declared before _layout.
EphemerisInfo::EphemerisInfo(EphemerisInfoInputs inputs, QWidget* parent, KeptPortrait previous)
    : QWidget(parent), _in(std::move(inputs)), _layout(layoutFor(_in.objectKind)),
      _previousPortrait(std::move(previous)) {
    setObjectName(QStringLiteral("ephemerisInfo"));
    auto* root = new QVBoxLayout(this);
    root->setSpacing(0);
    switch (_layout) {
    case Layout::skyBrowser: {
        root->setContentsMargins(0, 0, 0, 0);
        // Without a factory, or when it returns no widget, the card stays empty.
        if (const SkyBrowserFactory& make = ephemerisSkyBrowserFactory()) {
            if (QWidget* browser =
                    make({_in.time, _in.latitude, _in.longitude, _in.lst, _in.onPreview, _in.browserKeeper}, this))
                root->addWidget(browser);
        }
        break;
    }
    case Layout::dsoCard:
    case Layout::starCard:
        root->setContentsMargins(12, 12, 12, 12);
        _buildObjectCard(root, _layout == Layout::starCard);
        break;
    case Layout::ephemerisTable:
        root->setContentsMargins(12, 12, 12, 12);
        _buildEphemerisTable(root);
        break;
    }
    // A handed-over box this card did not take shows another object: it goes.
    if (_previousPortrait.view) _previousPortrait.view->deleteLater();
    // Clears the pointer so that nothing reaches the box while its deletion is pending.
    _previousPortrait = {};
}

// Hands the portrait over before this card is destroyed; as a child it would be deleted with the
// card. The caller owns the returned widget, which has no parent, until it passes it to the next
// card. A second call returns an empty result.
EphemerisInfo::KeptPortrait EphemerisInfo::takePortrait() {
    KeptPortrait kept = std::move(_portraitBox);
    _portraitBox = {};
    if (kept.view) {
        // A widget without a parent is a window of its own, so it is hidden first and does not
        // flash up on the screen.
        kept.view->hide();
        kept.view->setParent(nullptr);
    }
    return kept;
}

QWidget* EphemerisInfo::_portrait(const QString& name, const QString& kind) {
    QWidget* portrait = nullptr;
    // Reuse needs the same name and the same kind, compared exactly. Otherwise the old box stays
    // in _previousPortrait and the constructor deletes it.
    if (_previousPortrait.view && _previousPortrait.name == name && _previousPortrait.kind == kind) {
        portrait = _previousPortrait.view;
        portrait->setParent(this);
        // Changing the parent hides a widget in Qt, so it has to be shown again.
        portrait->show();
        // Emptied because the constructor deletes whatever is still held here, which would destroy
        // the portrait just taken over.
        _previousPortrait = {};
    } else if (const ObjectPortraitFactory& make = ephemerisPortraitFactory()) {
        portrait = make(name, kind, kPortraitSize, this);
    }
    // With no factory, or none of its widgets, a blank square of the same size keeps the card's
    // arrangement.
    if (!portrait) {
        portrait = new QWidget(this);
        portrait->setFixedSize(kPortraitSize, kPortraitSize);
    }
    portrait->setObjectName(QStringLiteral("objectPortrait"));
    _portraitBox = {portrait, name, kind};
    return portrait;
}

// Builds the star card and the deep-sky card, which share one arrangement and differ in the
// members they read. The text functions outlive this call, so they capture star and the member
// pointers by value and take the inputs as an argument.
void EphemerisInfo::_buildObjectCard(QVBoxLayout* root, bool star) {
    using In = const EphemerisInfoInputs&;
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    auto* left = new QVBoxLayout();
    left->setSpacing(0);
    left->addWidget(_title(
        [star](In in) {
            return star ? QStringLiteral("Star ") + in.starName.value_or(QString()) : dsoCardTitle(in.dsoName, in.dsoType);
        },
        this));
    left->addSpacing(4);
    auto* fieldsHolder = new QWidget(this);
    // A fixed width keeps the portrait in place when the texts grow or shrink.
    fieldsHolder->setFixedWidth(160);
    auto* fields = new QVBoxLayout(fieldsHolder);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(2);
    const auto add = [&](const QString& label, ShownText::Text value) {
        fields->addLayout(_field(label, std::move(value), fieldsHolder));
    };
    add(QStringLiteral("Date"), [](In in) { return formatDate(in.time); });
    add(QStringLiteral("LST"), [](In in) { return formatHMS(in.lst); });
    if (star) {
        add(QStringLiteral("RA/Dec"),
            [](In in) { return formatHMS(in.starRA.value_or(0)) + QStringLiteral(", ") + formatDMS(in.starDec); });
        add(QStringLiteral("Alt/Az"),
            [](In in) { return formatDMS(in.starAlt) + QStringLiteral(", ") + formatDMS(in.starAz); });
        // A missing distance is named as unknown, unlike the coordinates above, where a missing
        // value reads as zero.
        add(QStringLiteral("Distance"), [](In in) {
            return in.starDistance ? toFixed(*in.starDistance, 1) + QStringLiteral(" ly") : QStringLiteral("Unknown");
        });
    } else {
        add(QStringLiteral("RA/Dec"),
            [](In in) { return formatHMS(in.dsoRA.value_or(0)) + QStringLiteral(", ") + formatDMS(in.dsoDec); });
        add(QStringLiteral("Alt/Az"), [](In in) { return formatDMS(in.dsoAlt) + QStringLiteral(", ") + formatDMS(in.dsoAz); });
        add(QStringLiteral("Type"),
            [](In in) { return in.dsoType ? dsoTypeDescription(*in.dsoType) : QStringLiteral("--"); });
        add(QStringLiteral("Size"), [](In in) { return fieldValue(QStringLiteral("Size"), in.dsoSize); });
    }
    left->addWidget(fieldsHolder);
    left->addStretch();
    top->addLayout(left);
    // The name and kind passed here match what shapeOf compares, so a card that accepts a refresh
    // still shows the right portrait.
    top->addWidget(star ? _portrait(_in.starName.value_or(QString()), QStringLiteral("star"))
                        : _portrait(_in.dsoName.value_or(QString()), _in.dsoType.value_or(QString())),
                   0, Qt::AlignTop);
    top->addStretch();
    root->addLayout(top);
    root->addSpacing(12);

    auto* box = new EphemerisEventsBox(this);
    box->setObjectName(QStringLiteral("eventsBox"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(8, 8, 8, 8);
    boxColumn->setSpacing(0);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    using Event = std::optional<DateTime> EphemerisInfoInputs::*;
    using Azimuth = std::optional<double> EphemerisInfoInputs::*;
    // Pointers to members let one function serve both kinds of object: given dsoRise, the field
    // reads in.dsoRise afresh from whichever inputs refresh passes. A null azimuth pointer, as for
    // Transit, leaves the second field out.
    const auto column = [&](const QString& label, Event time, const QString& azLabel, Azimuth az) {
        auto* stack = new QVBoxLayout();
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addLayout(_field(label, [time](In in) { return formatRiseSet(in.*time); }, box));
        if (az)
            stack->addLayout(_field(
                azLabel, [azLabel, az](In in) { return fieldValue(azLabel, ephemerisDegrees(in.*az)); }, box));
        stack->addStretch();
        // Equal stretch keeps the three columns the same width whatever their texts.
        columns->addLayout(stack, 1);
    };
    using I = EphemerisInfoInputs;
    column(QStringLiteral("Rise"), star ? &I::starRise : &I::dsoRise, QStringLiteral("Rise Az"),
           star ? &I::starRiseAz : &I::dsoRiseAz);
    column(QStringLiteral("Transit"), star ? &I::starTransit : &I::dsoTransit, QString(), nullptr);
    column(QStringLiteral("Set"), star ? &I::starSet : &I::dsoSet, QStringLiteral("Set Az"),
           star ? &I::starSetAz : &I::dsoSetAz);
    boxColumn->addLayout(columns);
    boxColumn->addWidget(ephemerisDivider(box, 24, 16));
    boxColumn->addSpacing(4);
    // A fixed text, so it is not registered for refresh; going from a star to a deep-sky object
    // builds another card anyway.
    boxColumn->addWidget(ephemerisText(star ? QStringLiteral("Bright star selected for tracking")
                                            : QStringLiteral("Description not available"),
                                       box, 12, ephemerisTextColour(54), QFont::Normal, true));
    root->addWidget(box);
    root->addStretch();
}

// Lays out the table as rows of two halves, the Sun on the left and the chosen body on the right,
// followed by the Moon's and the server's blocks. Everything is created once; later changes go
// through the registered texts and _showBlocks.
void EphemerisInfo::_buildEphemerisTable(QVBoxLayout* root) {
    using In = const EphemerisInfoInputs&;
    // Both halves get the same stretch, so the two columns line up from row to row.
    const auto row = [](QVBoxLayout* into, QLayout* left, QLayout* rightLayout, int below = 2) {
        auto* line = new QHBoxLayout();
        line->setSpacing(12);
        line->addLayout(left, 1);
        line->addLayout(rightLayout, 1);
        into->addLayout(line);
        into->addSpacing(below);
    };
    // Wraps a single widget in a layout, because row takes layouts for both halves.
    const auto alone = [](QWidget* widget) {
        auto* column = new QVBoxLayout();
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(widget);
        column->addStretch();
        return column;
    };
    // The parent has to be the widget that owns the layout, so that a block's labels are hidden
    // together with the block.
    const auto fieldsIn = [&](QVBoxLayout* into, QWidget* parent, const QString& leftLabel, ShownText::Text leftValue,
                              const QString& rightLabel, ShownText::Text rightValue) {
        row(into, _field(leftLabel, std::move(leftValue), parent), _field(rightLabel, std::move(rightValue), parent));
    };
    const auto fields = [&](const QString& leftLabel, ShownText::Text leftValue, const QString& rightLabel,
                            ShownText::Text rightValue) {
        fieldsIn(root, this, leftLabel, std::move(leftValue), rightLabel, std::move(rightValue));
    };
    const auto divider = [](QVBoxLayout* into, QWidget* parent) {
        into->addSpacing(4);
        into->addWidget(ephemerisDivider(parent, 38, 1));
        into->addSpacing(4);
    };
    // A block the inputs show or leave out: built once and hidden while they leave it out, so
    // another target or an event's result sets texts and never builds a new card.
    const auto block = [&](const char* name) {
        auto* widget = new QWidget(this);
        widget->setObjectName(QString::fromLatin1(name));
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Blocks appear on the card in the order in which they are created.
        root->addWidget(widget);
        return std::pair{widget, column};
    };
    root->addWidget(ephemerisTitle(QStringLiteral("Ephemeris Data"), this));
    root->addSpacing(4);
    fields(QStringLiteral("Date"), [](In in) { return formatDate(in.time); }, QStringLiteral("Latitude"),
           [](In in) { return ephemerisFixedDegrees(in.latitude, 5); });
    fields(QStringLiteral("LST"), [](In in) { return formatHMS(in.lst); }, QStringLiteral("Longitude"),
           [](In in) { return ephemerisFixedDegrees(in.longitude, 5); });
    divider(root, this);
    // The left heading is fixed, while the right one follows the target. Each text on the right
    // asks rightColumn again, so a new target changes the heading and values together.
    row(root, alone(ephemerisTitle(QStringLiteral("Sun"), this)),
        alone(_title([](In in) { return rightColumn(in).heading; }, this)), 4);
    fields(QStringLiteral("Rise"), [](In in) { return formatRiseSet(in.sunRise); }, QStringLiteral("Rise"),
           [](In in) { return formatRiseSet(rightColumn(in).rise); });
    fields(QStringLiteral("Transit"), [](In in) { return formatRiseSet(in.sunTransit); }, QStringLiteral("Transit"),
           [](In in) { return formatRiseSet(rightColumn(in).transit); });
    fields(QStringLiteral("Set"), [](In in) { return formatRiseSet(in.sunSet); }, QStringLiteral("Set"),
           [](In in) { return formatRiseSet(rightColumn(in).set); });
    fields(QStringLiteral("Altitude"), [](In in) { return formatDegrees(in.sunAlt); }, QStringLiteral("Altitude"),
           [](In in) { return formatDegrees(rightColumn(in).alt); });
    fields(QStringLiteral("Azimuth"), [](In in) { return formatDegrees(in.sunAz); }, QStringLiteral("Azimuth"),
           [](In in) { return formatDegrees(rightColumn(in).az); });
    fields(QStringLiteral("Alt Diff"), [](In in) { return formatDegrees(in.altDiff); }, QStringLiteral("Az Diff"),
           [](In in) { return formatDegrees(in.azDiff); });

    const auto [moon, moonColumn] = block("moonBlock");
    divider(moonColumn, moon);
    fieldsIn(
        moonColumn, moon, QStringLiteral("Moon Age"),
        [](In in) { return moonAgeText(in.moonAgeDays, in.moonAgeHours, in.moonAgeMinutes); },
        QStringLiteral("Elongation"), [](In in) { return formatDegrees(in.elongation); });
    // The illumination is a fraction: 0.534 shows as 53.40%. Missing values read as zero, and the
    // distance is rounded to whole kilometres.
    fieldsIn(
        moonColumn, moon, QStringLiteral("Illumination"),
        [](In in) { return toFixed(in.moonIllumination.value_or(0) * 100, 2) + QLatin1Char('%'); },
        QStringLiteral("Distance"),
        [](In in) { return QString::number(roundHalfAwayFromZero(in.moonDistanceKm.value_or(0))) + QStringLiteral(" km"); });
    _moonBlock = moon;

    const auto [server, serverColumn] = block("serverBlock");
    divider(serverColumn, server);
    auto* line = new QHBoxLayout();
    line->setSpacing(0);
    line->addWidget(ephemerisTitle(QStringLiteral("Server Object: "), server));
    QLabel* shown = _text(
        [](In in) {
            QString name = in.serverObjectName.value_or(QString());
            // Raises only the first letter and keeps the rest as the server sent it. The test for
            // an empty name guards the access to its first character.
            if (!name.isEmpty()) name[0] = name[0].toUpper();
            return name;
        },
        server, 14, ephemerisTextColour(80, qRgb(255, 235, 59)), QFont::Bold);
    shown->setObjectName(QStringLiteral("serverObject"));
    line->addWidget(shown);
    line->addStretch();
    serverColumn->addLayout(line);
    serverColumn->addSpacing(2);
    // Missing server values read as zero here; the block is visible only while a server object is
    // named and tracked.
    fieldsIn(serverColumn, server, QStringLiteral("Server RA"), [](In in) { return formatHMS(in.serverRA.value_or(0)); },
             QStringLiteral("Server Alt"), [](In in) { return formatDegrees(in.serverAlt); });
    fieldsIn(serverColumn, server, QStringLiteral("Server Dec"), [](In in) { return formatDMS(in.serverDec); },
             QStringLiteral("Server Az"), [](In in) { return formatDegrees(in.serverAz); });
    _serverBlock = server;
    // Runs after both pointers are set. Otherwise a new card would show both blocks until its
    // first refresh.
    _showBlocks();
    root->addStretch();
}

// Used both when the table is built and on each refresh. The pointers are tested because the
// object cards have no such blocks. A hidden block takes no room in the layout, so what follows it
// moves up.
void EphemerisInfo::_showBlocks() {
    if (_moonBlock) _moonBlock->setVisible(rightColumn(_in).moonBlock);
    // The name only has to be present: an empty one still shows the block while tracking is on.
    if (_serverBlock) _serverBlock->setVisible(_in.serverObjectName && _in.serverTracking);
}
