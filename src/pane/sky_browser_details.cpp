/*
 * Builds the detail screen for a star, a deep-sky object, a constellation, a small body or
 * hand-entered coordinates. Each builder turns its object into label and value pairs, fields that
 * are read anew, a picture or map box and a header with back and goto actions, and
 * skyBrowserDetailBody stacks these in one column. Plain facts are text fixed at build time, while
 * the live fields hold a callback and the portrait box repaints when its picture arrives. The
 * callbacks keep a raw pointer to the panel's state, so the widgets must not be used after that
 * state is gone.
 */
#include "pane/sky_browser_panel.h"

#include "browser/sky_browser_formats.h"
#include "catalogues/constellations.h"
#include "charts/constellation_mini_map_painter.h"
#include "pane/object_portrait_view.h"
#include "pane/sky_browser_parts.h"
#include "pane/sky_browser_pictures.h"
#include "platform/formats.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

// The detail screens of one object: its facts beside its picture, its rise and set, and its extras.

namespace {

// Rise above its azimuth, transit, set above its azimuth, in a faintly lit box.
class SkyBrowserRiseSetRow : public QWidget {
public:
    SkyBrowserRiseSetRow(const DSOEvents& events, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("riseSetRow"));
        setFixedHeight(64);
        // The painter reads these by index 0 to 2, so the list must keep three entries. Transit
        // has no azimuth: its empty azimuth label is what makes the painter leave out the bottom
        // line.
        _columns = {{QStringLiteral("Rise"), skyBrowserEventTime(events.rise), QStringLiteral("Rise Az"),
                     skyBrowserFieldValue(QStringLiteral("Rise Az"), events.riseAz)},
                    {QStringLiteral("Transit"), skyBrowserEventTime(events.transit), QString(), QString()},
                    {QStringLiteral("Set"), skyBrowserEventTime(events.set), QStringLiteral("Set Az"),
                     skyBrowserFieldValue(QStringLiteral("Set Az"), events.setAz)}};
    }
    // Gives time then azimuth for each column, six strings in all; the fourth, Transit's azimuth,
    // is empty.
    QStringList texts() const {
        QStringList out;
        for (const Column& c : _columns) out << c.time << c.azimuth;
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // Dividing by 3.0 keeps the fraction, so a 200 px row gets columns of 66.67 px and no
        // strip is left over at the right.
        const double w = width() / 3.0;
        QFont small = font();
        small.setPixelSize(11);
        QFont value = font();
        value.setPixelSize(13);
        for (int i = 0; i < 3; ++i) {
            const Column& c = _columns[i];
            const QRectF col(i * w, 6, w, height() - 12);
            p.setFont(small);
            p.setPen(kSkyBrowserGrey);
            p.drawText(QRectF(col.x(), col.y(), w, 14), Qt::AlignCenter, c.label);
            p.setFont(value);
            p.setPen(Qt::white);
            p.drawText(QRectF(col.x(), col.y() + 14, w, 16), Qt::AlignCenter, c.time);
            if (!c.azLabel.isEmpty()) {
                p.setFont(small);
                p.setPen(kSkyBrowserGrey);
                p.drawText(QRectF(col.x(), col.y() + 32, w, 16), Qt::AlignCenter, c.azLabel + QLatin1Char(' ') + c.azimuth);
            }
        }
    }

private:
    struct Column {
        QString label, time, azLabel, azimuth;
    };
    QList<Column> _columns;
};

// The square portrait of a detail: the online picture, else the asset picture, else the placeholder
// (a spinner while the look-up runs and there is no asset).
class SkyBrowserPortraitBox : public QWidget {
public:
    using Placeholder = std::function<void(QPainter&, const QRectF&)>;
    SkyBrowserPortraitBox(Placeholder placeholder, bool loading, std::optional<QString> url,
                          std::optional<QString> asset, QWidget* parent)
        : QWidget(parent), _placeholder(std::move(placeholder)), _loading(loading), _url(std::move(url)),
          _asset(std::move(asset)) {
        setObjectName(QStringLiteral("portraitBox"));
        setMinimumSize(120, 120);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(120, 120);
        // Connected before the requests below, so an arrival announced during them is not missed.
        // With this as the context object the connection ends when the box is destroyed. An unset
        // optional never equals a string, so a box without a URL or asset ignores the pictures of
        // others.
        connect(&SkyBrowserPictures::instance(), &SkyBrowserPictures::arrived, this, [this](const QString& url) {
            if (_url == url || _asset == url) update();
        });
        // A new box is a new showing: a picture that failed before is tried once more.
        if (_url) SkyBrowserPictures::instance().retry(*_url);
        // The returned image is dropped here; paintEvent asks for the same asset again, and the
        // handler above repaints once its name is announced.
        if (_asset) SkyBrowserPictures::instance().asset(*_asset);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on whole pixels: 120 px become 0.5 to 119.5,
        // so the line is neither blurred nor cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawRoundedRect(box, 8, 8);
        bool drawn = false;
        // A null image means the online picture cannot be shown at the moment, so the asset below
        // gets its turn; a later repaint tries the URL first again.
        if (_url) {
            const QImage online = SkyBrowserPictures::instance().picture(*_url);
            if (!online.isNull()) {
                paintSkyBrowserCover(p, box, online, 8);
                drawn = true;
            }
        }
        if (!drawn && _asset) {
            const QImage asset = SkyBrowserPictures::instance().asset(*_asset);
            if (!asset.isNull()) paintSkyBrowserCover(p, box, asset, 8);
            // While its picture is decoded (a frame or two) the box stays empty: no placeholder in between.
            drawn = !asset.isNull() || SkyBrowserPictures::instance().assetPending(*_asset);
        }
        if (!drawn) {
            // The spinner needs a running look-up with no URL yet. Once a URL is known but its
            // picture is not there, the placeholder is painted instead, even if the loading flag
            // was set.
            if (_loading && !_url) paintSkyBrowserSpinner(p, box.center(), 20);
            else if (_placeholder) _placeholder(p, box);
        }
        // The brush must be cleared first: a placeholder may leave its background colour set, and
        // the outline would then fill the box and cover the icon. Drawing the outline last keeps
        // it visible over a picture.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSkyBrowserOutline, 1));
        p.drawRoundedRect(box, 8, 8);
    }

private:
    Placeholder _placeholder;
    bool _loading;
    // Set once in the constructor, so a URL found later needs a new box.
    std::optional<QString> _url, _asset;
};

SkyBrowserPortraitBox::Placeholder skyBrowserIconPlaceholder(SkyBrowserIcon icon, double size, QColor colour,
                                                             std::optional<QColor> background = std::nullopt) {
    // Captures by copy, because the box calls this on later paints, long after the arguments are
    // gone.
    return [=](QPainter& p, const QRectF& box) {
        if (background) {
            p.setPen(Qt::NoPen);
            p.setBrush(*background);
            p.drawRoundedRect(box, 8, 8);
        }
        // Centres the icon: a size of 56 around the centre 60 of a 120 px box covers 32 to 88.
        const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
        paintSkyBrowserIcon(p, icon, square, colour);
    };
}

// The mini-map of a constellation's stars in its square box.
class SkyBrowserMapBox : public QWidget {
public:
    SkyBrowserMapBox(bool loading, QList<BrightStar> stars, QWidget* parent)
        : QWidget(parent), _loading(loading), _stars(std::move(stars)) {
        setObjectName(QStringLiteral("constellationMap"));
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The clip keeps the background and the map inside the rounded corners. It has to be
        // lifted before the outline is drawn, since the path runs along the middle of that line
        // and would cut off its outer half.
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip);
        p.fillRect(box, QColor(255, 255, 255, 10));
        // Loading is tested before the list, so a list that is still empty during the look-up
        // shows a spinner and not "No stars".
        if (_loading) {
            paintSkyBrowserSpinner(p, box.center(), 20);
        } else if (!_stars.isEmpty()) {
            // The first star is passed separately as well, which is valid only because the branch
            // has checked that the list is not empty.
            ConstellationMiniMapPainter(_stars, _stars.first()).paint(p, box.size());
        } else {
            p.setPen(kSkyBrowserDim);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("No stars"));
        }
        p.setClipping(false);
        p.setPen(QPen(kSkyBrowserOutline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 8, 8);
    }

private:
    bool _loading;
    QList<BrightStar> _stars;
};

// A detail's scrolling column: the facts beside the picture box, then the rise/set row and extras.
QWidget* skyBrowserDetailBody(QWidget* header, const QList<std::pair<QString, QString>>& facts,
                              const QList<QWidget*>& liveFacts, QWidget* box, const std::optional<DSOEvents>& events,
                              const QList<QWidget*>& extras) {
    // Has no parent yet: the caller takes over the returned widget, and with it the header, box,
    // live fields and extras that the layouts adopt.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The header goes into the outer column and not into the scroll area, so back and goto stay in
    // place while the facts scroll.
    column->addWidget(header);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("skyBrowserDetail"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; otherwise it would keep its own size and
    // the stretch factors below would have no spare width to share.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 4, 0, 4);
    inner->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    for (const auto& [label, value] : facts) info->addWidget(new SkyBrowserInfoField(label, value));
    for (QWidget* live : liveFacts)
        info->addWidget(live);
    // Takes up the spare height when the facts are shorter than the 120 px box, so the rows stay
    // together at the top.
    info->addStretch(1);
    // Factor 1 against the box's 0 gives the facts all the spare width.
    top->addLayout(info, 1);
    top->addWidget(box, 0, Qt::AlignTop);
    // The two nested layouts belong to no widget until this call; only here do the fields and the
    // box become children of content.
    inner->addLayout(top);
    // Without events the row is left out entirely, and no empty box takes its place.
    if (events) inner->addWidget(new SkyBrowserRiseSetRow(*events, content));
    for (QWidget* extra : extras) inner->addWidget(extra);
    inner->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return body;
}

} // namespace

// Altitude comes first, then azimuth. The state is asked on each call, so a repeated call follows
// the sky.
QString SkyBrowserPanel::_altAzText(double ra, double dec) const {
    const Horizontal h = _state->liveAltAz(ra, dec);
    return skyBrowserDegrees(h.altDeg) + QStringLiteral(", ") + skyBrowserDegrees(h.azDeg);
}

QWidget* SkyBrowserPanel::_liveAltAzField(double ra, double dec) {
    // The coordinates are copied and stay fixed; only the horizontal position is worked out anew.
    // The callback uses this, so the field must not outlive the panel.
    return skyBrowserLiveField(_bodyLive, QStringLiteral("Alt/Az"), [this, ra, dec] { return _altAzText(ra, dec); });
}

QWidget* SkyBrowserPanel::_buildStarDetail(const BrightStar& star) {
    SkyBrowserState* s = _state.get();
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Mag"), toFixed(star.mag(), 2)},
        {QStringLiteral("Spec"), star.spectralType().value_or(QStringLiteral("--"))},
        {QStringLiteral("Dist"), star.formattedDistance().value_or(QStringLiteral("Unknown"))},
        {QStringLiteral("RA/Dec"), skyBrowserRaDecText(star.ra(), star.dec())},
    };
    auto* box = new SkyBrowserPortraitBox(
        skyBrowserIconPlaceholder(SkyBrowserIcon::star, 56, star.starColor(), QColor(0x10, 0x10, 0x18)),
        s->loadingStarPortrait(), s->starPortraitUrl(), std::nullopt, nullptr);
    // The star is captured by value, because the reference passed in may no longer be valid when
    // the button is pressed.
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, star.displayName(), [s, star] { s->gotoStar(star); }), facts,
        {_liveAltAzField(star.ra(), star.dec())}, box, s->detailEvents(), {});
}

QWidget* SkyBrowserPanel::_buildDsoDetail(const DsoCatalogueEntry& entry) {
    SkyBrowserState* s = _state.get();
    QList<std::pair<QString, QString>> facts;
    // Name and Also get a row only when the entry has them, while a missing constellation or
    // magnitude keeps its row and shows "--".
    if (entry.name()) facts.append({QStringLiteral("Name"), *entry.name()});
    facts.append({QStringLiteral("Type"), entry.type()});
    if (entry.designation()) facts.append({QStringLiteral("Also"), *entry.designation()});
    facts.append({QStringLiteral("Const"), entry.constellation().value_or(QStringLiteral("--"))});
    facts.append({QStringLiteral("Mag"), entry.mag() ? toFixed(*entry.mag(), 1) : QStringLiteral("--")});
    facts.append({QStringLiteral("Size"), skyBrowserFieldValue(QStringLiteral("Size"), entry.size())});
    facts.append({QStringLiteral("RA/Dec"), skyBrowserRaDecText(entry.ra(), entry.dec())});
    // The one builder that passes an asset, so a deep-sky object can show a picture without its
    // online one.
    auto* box = new SkyBrowserPortraitBox(skyBrowserIconPlaceholder(SkyBrowserIcon::image, 36, QColor(255, 255, 255, 60)),
                                          s->loadingDsoPortrait(), s->dsoPortraitUrl(), entry.imageAsset(), nullptr);
    QList<QWidget*> extras;
    // Remarks of blanks alone count as none; otherwise the text is shown untrimmed.
    if (entry.remarks() && !entry.remarks()->trimmed().isEmpty()) {
        QLabel* remarks = skyBrowserNote(*entry.remarks());
        remarks->setObjectName(QStringLiteral("skyBrowserRemarks"));
        extras << remarks;
    }
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, entry.id(), [s, entry] { s->gotoDso(entry); }), facts,
        {_liveAltAzField(entry.ra(), entry.dec())}, box, s->detailEvents(), extras);
}

QWidget* SkyBrowserPanel::_buildConstellationDetail() {
    SkyBrowserState* s = _state.get();
    const QString name = s->selectedConstellation().value_or(QString());
    const QList<BrightStar>& stars = s->constellationStars();
    // Takes the first star as the brightest, so the list must come with the brightest star in
    // front.
    const std::optional<BrightStar> brightest = stars.isEmpty() ? std::nullopt : std::optional<BrightStar>(stars.first());
    std::optional<QString> abbreviation;
    for (const ConstellationAbbreviation& row : constellationAbbreviations()) {
        if (row.name == name) abbreviation = row.abbreviation.toString();
    }
    // A name without a match in the table shows "--", and the star count reads "..." during
    // loading so that an unfinished list is not taken for the result.
    QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Abbr"), abbreviation.value_or(QStringLiteral("--"))},
        {QStringLiteral("Stars"), s->loadingConstellationStars() ? QStringLiteral("...") : QString::number(stars.size())},
    };
    QList<QWidget*> live;
    if (brightest) {
        // Alt/Az is worked out for the constellation's centre, or for the brightest star when no
        // centre is known. The RA/Dec row and the goto always use the brightest star, so the two
        // rows can refer to different points.
        const std::optional<SkyBrowserConstellationCentre> centre = s->constellationCentre(name);
        const double ra = centre ? centre->ra : brightest->ra();
        const double dec = centre ? centre->dec : brightest->dec();
        facts.append({QStringLiteral("Bright"), brightest->displayName()});
        facts.append({QStringLiteral("RA/Dec"), skyBrowserRaDecText(brightest->ra(), brightest->dec())});
        live << _liveAltAzField(ra, dec);
    }
    // Stays an empty function when there are no stars, as there is then nothing to go to. The star
    // is copied into the callback because brightest is local to this method.
    std::function<void()> onGoto;
    if (brightest) onGoto = [s, star = *brightest] { s->gotoStar(star); };
    return skyBrowserDetailBody(_buildListHeader([s] { s->backFromDetail(); }, name, onGoto), facts, live,
                                new SkyBrowserMapBox(s->loadingConstellationStars(), stars, nullptr), s->detailEvents(),
                                {});
}

QWidget* SkyBrowserPanel::_buildSmallBodyDetail(const SmallBody& body) {
    SkyBrowserState* s = _state.get();
    // The state's position wins over the body's own coordinates, which serve when the state has
    // none.
    const std::optional<SkyBrowserRaDec> position = s->selectedObjectRaDec();
    const double ra = position ? position->ra : body.raHours;
    const double dec = position ? position->dec : body.decDeg;
    QString type = body.type.value_or(QString());
    // A missing and an empty type are treated alike. The PGC test comes first, and whatever is
    // neither that nor a comet is called an asteroid.
    if (type.isEmpty()) type = body.isPgc() ? QStringLiteral("Galaxy") : body.isComet() ? QStringLiteral("Comet") : QStringLiteral("Asteroid");
    QList<std::pair<QString, QString>> facts{{QStringLiteral("Name"), body.name}, {QStringLiteral("Type"), type}};
    if (body.designation && !body.designation->trimmed().isEmpty()) facts.append({QStringLiteral("Also"), *body.designation});
    facts.append({QStringLiteral("Mag"), body.mag ? toFixed(*body.mag, 1) : QStringLiteral("--")});
    // An asteroid or comet with a track moves with the clock: its place and altitude are read anew.
    const auto place = [s, ra, dec] {
        const std::optional<SkyBrowserRaDec> now = s->selectedObjectRaDec();
        return now ? *now : SkyBrowserRaDec{ra, dec};
    };
    const QList<QWidget*> live{skyBrowserLiveField(_bodyLive, QStringLiteral("RA/Dec"),
                                                   [place] { return skyBrowserRaDecText(place().ra, place().dec); }),
                               skyBrowserLiveField(_bodyLive, QStringLiteral("Alt/Az"),
                                                   [this, place] { return _altAzText(place().ra, place().dec); })};
    auto* box = new SkyBrowserPortraitBox(skyBrowserIconPlaceholder(SkyBrowserIcon::image, 36, QColor(255, 255, 255, 61)),
                                          s->loadingSmallBodyPortrait(), s->smallBodyPortraitUrl(), std::nullopt, nullptr);
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, body.name, [s, body] { s->gotoSmallBody(body); }), facts, live,
        box, s->detailEvents(), {});
}

QWidget* SkyBrowserPanel::_buildManualCoordDetail(double ra, double dec) {
    SkyBrowserState* s = _state.get();
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Name"), QStringLiteral("User coordinates")},
        {QStringLiteral("Type"), QStringLiteral("Manual RA/Dec")},
        {QStringLiteral("Track"), QStringLiteral("Sidereal")},
        {QStringLiteral("RA/Dec"), skyBrowserRaDecText(ra, dec)},
    };
    // With no look-up, URL or asset, the box always ends at its placeholder, the location icon.
    auto* box = new SkyBrowserPortraitBox(skyBrowserIconPlaceholder(SkyBrowserIcon::myLocation, 48, QColor(255, 255, 255, 160)),
                                          false, std::nullopt, std::nullopt, nullptr);
    // The goto passes no coordinates: it relies on the manual position held by the state, whereas
    // the facts and Alt/Az use the ra and dec given here, so the caller must keep the two the
    // same.
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, QStringLiteral("Manual"), [s] { s->gotoManual(); }), facts,
        {_liveAltAzField(ra, dec)}, box, s->detailEvents(),
        {skyBrowserNote(QStringLiteral("A sky position you entered — not a named asteroid, comet, or DSO."))});
}
