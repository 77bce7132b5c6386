#pragma once

#include "platform/date_time.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QLabel;
class QVBoxLayout;
struct SkyBrowserKeeper;

// A size as the card is given it: arcminutes, a text, or nothing.
using EphemerisSizeValue = std::variant<std::monostate, double, QString>;

// What the ephemeris page hands its data card on every rebuild. Instants, angles in degrees,
// right ascensions and sidereal time in hours; every value may be absent unless its type says not.
struct EphemerisInfoInputs {
    DateTime time;
    double latitude = 0.0;
    double longitude = 0.0;
    double lst = 0.0;
    std::optional<DateTime> sunRise, sunTransit, sunSet;
    std::optional<double> sunAlt, sunAz;
    std::optional<DateTime> moonRise, moonTransit, moonSet;
    std::optional<double> moonAlt, moonAz;
    std::optional<double> moonIllumination; // fraction 0..1
    std::optional<double> moonDistanceKm;
    int moonAgeDays = 0;
    int moonAgeHours = 0;
    int moonAgeMinutes = 0;
    std::optional<double> elongation;
    std::optional<double> altDiff, azDiff;
    // "HOME", "DSO", "STAR", "SUN", a planet's name in capitals; none for the Moon.
    std::optional<QString> objectKind;
    std::optional<DateTime> objectRise, objectTransit, objectSet;
    std::optional<double> objectAlt, objectAz;
    std::optional<QString> dsoName, dsoType;
    std::optional<double> dsoRA, dsoDec, dsoAlt, dsoAz;
    EphemerisSizeValue dsoSize;
    std::optional<DateTime> dsoRise, dsoTransit, dsoSet;
    std::optional<double> dsoRiseAz, dsoSetAz;
    std::optional<QString> starName;
    std::optional<double> starRA, starDec, starAlt, starAz;
    std::optional<DateTime> starRise, starTransit, starSet;
    std::optional<double> starRiseAz, starSetAz;
    std::optional<double> starDistance; // light years
    std::optional<QString> serverObjectName;
    std::optional<double> serverRA, serverDec, serverAlt, serverAz;
    bool serverTracking = false;
    // A previewed object's name and right ascension, or nothing for both to clear the preview.
    std::function<void(std::optional<QString>, std::optional<double>)> onPreview;
    // Where the sky browser's state stays while the page's card keeps showing it: the page's own.
    std::shared_ptr<SkyBrowserKeeper> browserKeeper;
};

// What the card hands the sky browser it shows when nothing is tracked.
struct SkyBrowserPanelInputs {
    DateTime time;
    double latitude = 0.0;
    double longitude = 0.0;
    double lst = 0.0;
    std::function<void(std::optional<QString>, std::optional<double>)> onPreview;
    std::shared_ptr<SkyBrowserKeeper> keeper;
};

// The card's fonts, each drawn once off screen on an idle turn of its own, then `then`: the first
// layout of a card in a font not yet used was a long turn.
void prepareEphemerisCardFonts(QObject* owner, std::function<void()> then = {});

// The ephemeris data card: the values the page gives it, as text, for the current target. It keeps
// no state of its own; the page hands it new inputs every second (refresh) and builds a new card
// when they take another shape. Its kind picks the layout: the sky browser at home, an object card
// for a deep-sky object (or asteroid or comet) or a bright star, and the table of the Sun beside
// the Moon or a planet otherwise.
class EphemerisInfo : public QWidget {
    Q_OBJECT
public:
    enum class Layout { skyBrowser, dsoCard, starCard, ephemerisTable };

    // The sky browser and the object portrait are views of the sky browser's own; the composition
    // installs their makers. Without one the card leaves an empty place of the portrait's size.
    using SkyBrowserFactory = std::function<QWidget*(const SkyBrowserPanelInputs& inputs, QWidget* parent)>;
    using ObjectPortraitFactory =
        std::function<QWidget*(const QString& name, const QString& kind, int size, QWidget* parent)>;
    static void setSkyBrowserFactory(SkyBrowserFactory factory);
    static void setObjectPortraitFactory(ObjectPortraitFactory factory);
    static bool hasSkyBrowserFactory();
    static bool hasObjectPortraitFactory();

    static constexpr int kPortraitSize = 152;

    // A portrait box handed from one card to the next: the page rebuilds the card every second,
    // and a box kept while its object stays the same asks the encyclopedia only once.
    struct KeptPortrait {
        QPointer<QWidget> view;
        QString name, kind;
    };

    explicit EphemerisInfo(EphemerisInfoInputs inputs, QWidget* parent = nullptr, KeptPortrait previous = {});

    // Detaches this card's portrait box for the next card; the box is dropped when that card
    // shows another object.
    KeptPortrait takePortrait();

    // Shows inputs of the same shape as this card's (the same layout and object; the table's Moon
    // and server blocks show or hide) by setting its texts: building the card's fifty styled labels
    // anew every second held the event loop for a long turn. False, leaving the card as it was, for
    // another shape or the sky browser.
    bool refresh(EphemerisInfoInputs inputs);

    Layout layout() const { return _layout; }
    static Layout layoutFor(const std::optional<QString>& kind);

    // The right-hand column of the table: the tracked body, or the Moon with its own block.
    struct RightColumn {
        QString heading;
        std::optional<DateTime> rise, transit, set;
        std::optional<double> alt, az;
        bool moonBlock = false;
    };
    static RightColumn rightColumn(const EphemerisInfoInputs& inputs);

    // Hours as HH:MM:SS, rounded seconds carried: 1.9999999 gives 02:00:00.
    static QString formatHMS(double hours);
    // Degrees as [-]DD° MM' SS", rounded seconds carried; none gives 00° 00' 00".
    static QString formatDMS(std::optional<double> degrees);
    static QString formatDate(const DateTime& time);
    static QString formatRiseSet(const std::optional<DateTime>& time);
    // Two decimals and the degree sign; none gives 0.00°.
    static QString formatDegrees(std::optional<double> degrees);
    static QString dsoCardTitle(const std::optional<QString>& name, const std::optional<QString>& type);
    static QString dsoTypeDescription(const QString& type);
    // A field's value: "--" for none, a text as it is, "12.3'" for a size, else degrees as DMS.
    static QString fieldValue(const QString& label, const EphemerisSizeValue& value);
    static QString moonAgeText(int days, int hours, int minutes);

private:
    // A label whose text follows the inputs.
    struct ShownText {
        using Text = std::function<QString(const EphemerisInfoInputs&)>;
        QPointer<QLabel> label;
        Text text;
    };

    // What a card built for the inputs holds; cards of one shape differ only in their texts.
    static QString shapeOf(const EphemerisInfoInputs& inputs);
    QLabel* _text(ShownText::Text text, QWidget* parent, int pixelSize, const QColor& colour,
                  QFont::Weight weight = QFont::Normal);
    QLabel* _title(ShownText::Text text, QWidget* parent);
    QVBoxLayout* _field(const QString& label, ShownText::Text value, QWidget* parent);
    void _buildObjectCard(QVBoxLayout* root, bool star);
    void _buildEphemerisTable(QVBoxLayout* root);
    // The table's Moon and server blocks, shown as the inputs have them.
    void _showBlocks();
    QWidget* _portrait(const QString& name, const QString& kind);

    EphemerisInfoInputs _in;
    Layout _layout;
    KeptPortrait _previousPortrait;
    KeptPortrait _portraitBox;
    std::vector<ShownText> _shown;
    QPointer<QWidget> _moonBlock;
    QPointer<QWidget> _serverBlock;
};
