#include "pane/sky_browser_panel.h"

#include "astronomy/sky_list.h"
#include "browser/object_portrait_model.h"
#include "browser/sky_browser_formats.h"
#include "catalogues/constellations.h"
#include "charts/constellation_mini_map_painter.h"
#include "charts/ephemeris_info.h"
#include "pane/browser_dials.h"
#include "pane/object_portrait_view.h"
#include "pane/sky_browser_pictures.h"
#include "platform/formats.h"
#include "widgets/panel_controls.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <numbers>

namespace {

const QColor kSkyBrowserGrey(0x9E, 0x9E, 0x9E);
const QColor kSkyBrowserDim(255, 255, 255, 138); // white at 54 %
const QColor kSkyBrowserOutline(255, 255, 255, 40);
const QString kSkyBrowserDot = QStringLiteral("  ·  ");
constexpr double kSkyBrowserHorizon = -0.5667;
constexpr int kSkyBrowserRowBatch = 100;

// Icons, each painted into a 16 x 16 square.
enum class SkyBrowserIcon { blurredDot, star, sparkles, magnifier, filledCircle, flare, globeSearch, crosshair, back, gotoLine, image, myLocation };

void paintSkyBrowserIcon(QPainter& p, SkyBrowserIcon icon, const QRectF& r, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    const double s = r.width() / 16.0;
    QPen pen(colour, 1.4 * s);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto starPath = [&](QPointF centre, double outer, double inner, int points) {
        QPolygonF poly;
        for (int i = 0; i < 2 * points; ++i) {
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / points;
            const double rr = i % 2 ? inner : outer;
            poly << centre + QPointF(rr * std::cos(a), rr * std::sin(a));
        }
        return poly;
    };
    switch (icon) {
    case SkyBrowserIcon::blurredDot: {
        QRadialGradient g(c, 7 * s);
        g.setColorAt(0, colour);
        QColor edge = colour;
        edge.setAlpha(0);
        g.setColorAt(1, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 7 * s, 7 * s);
        break;
    }
    case SkyBrowserIcon::star:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawPolygon(starPath(c, 7 * s, 3 * s, 5));
        break;
    case SkyBrowserIcon::sparkles:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawPolygon(starPath(c + QPointF(-2 * s, 1 * s), 5.5 * s, 1.5 * s, 4));
        p.drawPolygon(starPath(c + QPointF(4 * s, -4 * s), 3 * s, 0.9 * s, 4));
        break;
    case SkyBrowserIcon::magnifier:
    case SkyBrowserIcon::globeSearch: {
        p.drawEllipse(c + QPointF(-1.5 * s, -1.5 * s), 4.5 * s, 4.5 * s);
        if (icon == SkyBrowserIcon::globeSearch) {
            p.drawLine(c + QPointF(-6 * s, -1.5 * s), c + QPointF(3 * s, -1.5 * s));
            p.drawEllipse(c + QPointF(-1.5 * s, -1.5 * s), 2 * s, 4.5 * s);
        }
        p.drawLine(c + QPointF(2 * s, 2 * s), c + QPointF(6 * s, 6 * s));
        break;
    }
    case SkyBrowserIcon::filledCircle:
        p.setBrush(colour);
        p.drawEllipse(c, 5 * s, 5 * s);
        break;
    case SkyBrowserIcon::flare:
        p.setBrush(colour);
        p.drawEllipse(c + QPointF(3 * s, -3 * s), 2.5 * s, 2.5 * s);
        p.drawLine(c + QPointF(1.5 * s, -1.5 * s), c + QPointF(-6 * s, 6 * s));
        p.drawLine(c + QPointF(2.5 * s, 0), c + QPointF(-3 * s, 6.5 * s));
        p.drawLine(c + QPointF(0, -2.5 * s), c + QPointF(-6.5 * s, 3 * s));
        break;
    case SkyBrowserIcon::crosshair:
    case SkyBrowserIcon::myLocation:
        p.drawEllipse(c, 4.5 * s, 4.5 * s);
        p.drawLine(c + QPointF(0, -7 * s), c + QPointF(0, -4.5 * s));
        p.drawLine(c + QPointF(0, 7 * s), c + QPointF(0, 4.5 * s));
        p.drawLine(c + QPointF(-7 * s, 0), c + QPointF(-4.5 * s, 0));
        p.drawLine(c + QPointF(7 * s, 0), c + QPointF(4.5 * s, 0));
        p.setBrush(colour);
        p.drawEllipse(c, 1.5 * s, 1.5 * s);
        break;
    case SkyBrowserIcon::back: {
        const QRectF arc(c.x() - 5 * s, c.y() - 5 * s, 10 * s, 10 * s);
        p.drawArc(arc, 100 * 16, 290 * 16);
        const QPointF tip = c + QPointF(-1 * s, -5 * s);
        p.drawLine(tip, tip + QPointF(3 * s, -2.5 * s));
        p.drawLine(tip, tip + QPointF(3 * s, 2.5 * s));
        break;
    }
    case SkyBrowserIcon::gotoLine:
        p.drawPolyline(QPolygonF{c + QPointF(-6 * s, 5 * s), c + QPointF(-2 * s, -1 * s), c + QPointF(1.5 * s, 2 * s),
                                 c + QPointF(6 * s, -5 * s)});
        break;
    case SkyBrowserIcon::image:
        p.drawRoundedRect(QRectF(c.x() - 6 * s, c.y() - 5 * s, 12 * s, 10 * s), 1.5 * s, 1.5 * s);
        p.drawPolyline(QPolygonF{c + QPointF(-6 * s, 3 * s), c + QPointF(-2 * s, -1 * s), c + QPointF(2 * s, 3 * s)});
        p.drawLine(c + QPointF(-7 * s, 7 * s), c + QPointF(7 * s, -7 * s));
        break;
    }
    p.restore();
}

PanelIcon skyBrowserPanelIcon(SkyBrowserIcon icon) {
    return [icon](QPainter& p, const QRectF& r, const QColor& colour) { paintSkyBrowserIcon(p, icon, r, colour); };
}

// A round icon button that takes the keyboard focus and shows it.
class SkyBrowserIconButton : public QAbstractButton {
public:
    SkyBrowserIconButton(SkyBrowserIcon icon, const QString& name, std::function<void()> onTap, QWidget* parent)
        : QAbstractButton(parent), _icon(icon) {
        setObjectName(name);
        setFixedSize(36, 36);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() || underMouse()) {
            p.setPen(hasFocus() ? QPen(QColor(255, 255, 255, 160), 1.5) : Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 20));
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        paintSkyBrowserIcon(p, _icon, QRectF(8, 8, 20, 20), Qt::white);
    }

private:
    SkyBrowserIcon _icon;
};

QLabel* skyBrowserLabel(const QString& text, int pixelSize, QColor colour, bool bold = false, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A label and its value on one line, the value cut with an ellipsis when too long.
class SkyBrowserInfoField : public QWidget {
public:
    SkyBrowserInfoField(QString label, QString value, QWidget* parent = nullptr)
        : QWidget(parent), _label(std::move(label)), _value(std::move(value)) {
        setObjectName(QStringLiteral("infoField"));
        setAccessibleName(_label + QLatin1Char(' ') + _value);
        setFixedHeight(20);
        setMinimumWidth(60);
    }
    const QString& value() const { return _value; }
    const QString& label() const { return _label; }
    void setValue(const QString& value) {
        if (value == _value) return;
        _value = value;
        setAccessibleName(_label + QLatin1Char(' ') + _value);
        update();
    }
    QSize sizeHint() const override { return {180, 20}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        p.setPen(kSkyBrowserGrey);
        const int labelWidth = QFontMetrics(small).horizontalAdvance(_label) + 6;
        p.drawText(QRect(0, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
        QFont valueFont = font();
        valueFont.setPixelSize(13);
        p.setFont(valueFont);
        p.setPen(Qt::white);
        const QRect valueRect(labelWidth, 0, width() - labelWidth, height());
        p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(valueFont).elidedText(_value, Qt::ElideRight, valueRect.width()));
    }

private:
    QString _label, _value;
};

// An info field whose value follows the clock: `refreshers` gets the step that renews it.
QWidget* skyBrowserLiveField(QList<std::function<void()>>& refreshers, const QString& label,
                             std::function<QString()> value) {
    auto* field = new SkyBrowserInfoField(label, value());
    refreshers << [guard = QPointer<SkyBrowserInfoField>(field), value = std::move(value)] {
        if (guard) guard->setValue(value());
    };
    return field;
}

// Rise above its azimuth, transit, set above its azimuth, in a faintly lit box.
class SkyBrowserRiseSetRow : public QWidget {
public:
    SkyBrowserRiseSetRow(const DSOEvents& events, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("riseSetRow"));
        setFixedHeight(64);
        _columns = {{QStringLiteral("Rise"), skyBrowserEventTime(events.rise), QStringLiteral("Rise Az"),
                     skyBrowserFieldValue(QStringLiteral("Rise Az"), events.riseAz)},
                    {QStringLiteral("Transit"), skyBrowserEventTime(events.transit), QString(), QString()},
                    {QStringLiteral("Set"), skyBrowserEventTime(events.set), QStringLiteral("Set Az"),
                     skyBrowserFieldValue(QStringLiteral("Set Az"), events.setAz)}};
    }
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

class SkyBrowserSpinner : public QWidget {
public:
    explicit SkyBrowserSpinner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spinner"));
        setMinimumSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSkyBrowserSpinner(p, QRectF(rect()).center(), 20);
    }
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
        connect(&SkyBrowserPictures::instance(), &SkyBrowserPictures::arrived, this, [this](const QString& url) {
            if (_url == url) update();
        });
        // A new box is a new showing: a picture that failed before is tried once more.
        if (_url) SkyBrowserPictures::instance().retry(*_url);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawRoundedRect(box, 8, 8);
        bool drawn = false;
        if (_url) {
            const QImage online = SkyBrowserPictures::instance().picture(*_url);
            if (!online.isNull()) {
                paintSkyBrowserCover(p, box, online, 8);
                drawn = true;
            }
        }
        if (!drawn && _asset) {
            const QImage asset = SkyBrowserPictures::instance().asset(*_asset);
            if (!asset.isNull()) {
                paintSkyBrowserCover(p, box, asset, 8);
                drawn = true;
            }
        }
        if (!drawn) {
            if (_loading && !_url) paintSkyBrowserSpinner(p, box.center(), 20);
            else if (_placeholder) _placeholder(p, box);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSkyBrowserOutline, 1));
        p.drawRoundedRect(box, 8, 8);
    }

private:
    Placeholder _placeholder;
    bool _loading;
    std::optional<QString> _url, _asset;
};

SkyBrowserPortraitBox::Placeholder skyBrowserIconPlaceholder(SkyBrowserIcon icon, double size, QColor colour,
                                                             std::optional<QColor> background = std::nullopt) {
    return [=](QPainter& p, const QRectF& box) {
        if (background) {
            p.setPen(Qt::NoPen);
            p.setBrush(*background);
            p.drawRoundedRect(box, 8, 8);
        }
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
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip);
        p.fillRect(box, QColor(255, 255, 255, 10));
        if (_loading) {
            paintSkyBrowserSpinner(p, box.center(), 20);
        } else if (!_stars.isEmpty()) {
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

// The rows of a list screen, built by the delegate only as they come into view.
class SkyBrowserRowModel : public QAbstractListModel {
public:
    SkyBrowserRowModel(SkyBrowserRowSource rows, QObject* parent) : QAbstractListModel(parent), _rows(std::move(rows)) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : _rows.count; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _rows.count) return {};
        const bool description = role == Qt::AccessibleDescriptionRole;
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && !description) return {};
        const SkyBrowserRow row = _rows.rowAt(index.row());
        if (description) {
            if (row.look == SkyBrowserRow::Look::bordered) return row.right;
            return row.liveTrailing ? row.liveTrailing() : row.trailing;
        }
        return row.look == SkyBrowserRow::Look::bordered ? row.centre : row.title;
    }
    SkyBrowserRow row(int i) const { return _rows.rowAt(i); }
    SkyBrowserRow::Look look() const { return _rows.look; }

private:
    SkyBrowserRowSource _rows;
};

class SkyBrowserRowDelegate : public QStyledItemDelegate {
public:
    SkyBrowserRowDelegate(const SkyBrowserRowModel* model, QObject* parent)
        : QStyledItemDelegate(parent), _model(model) {}

    static int gapAbove(int row) { return row == 0 ? 8 : 4; }
    static int heightOf(SkyBrowserRow::Look look) { return look == SkyBrowserRow::Look::bordered ? 36 : 44; }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {100, gapAbove(index.row()) + heightOf(_model->look()) + 4};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const SkyBrowserRow row = _model->row(index.row());
        const QRect box = option.rect.adjusted(0, gapAbove(index.row()), -1, -4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool hovered = option.state & QStyle::State_MouseOver;
        p->drawPixmap(box.topLeft(), frame(box.size(), focused, hovered, p->device()->devicePixelRatio()));
        QFont font = option.font;
        font.setPixelSize(13);
        QFont small = option.font;
        small.setPixelSize(11);
        const QFontMetrics fm(font);
        const QFontMetrics sm(small);
        if (row.look == SkyBrowserRow::Look::bordered) {
            p->setFont(small);
            p->setPen(kSkyBrowserGrey);
            p->drawText(QRect(box.left() + 8, box.top(), 60, box.height()), Qt::AlignLeft | Qt::AlignVCenter, row.left);
            p->drawText(QRect(box.right() - 68, box.top(), 60, box.height()), Qt::AlignRight | Qt::AlignVCenter, row.right);
            p->setFont(font);
            p->setPen(Qt::white);
            const QRect middle(box.left() + 68, box.top(), box.width() - 136, box.height());
            p->drawText(middle, Qt::AlignCenter, fm.elidedText(row.centre, Qt::ElideRight, middle.width()));
        } else {
            const QString trailing = row.liveTrailing ? row.liveTrailing() : row.trailing;
            const int trailingWidth = std::max(48, fm.horizontalAdvance(trailing) + 12);
            const QRect text(box.left() + 10, box.top() + 4, box.width() - 20 - trailingWidth, box.height() - 8);
            p->setFont(font);
            p->setPen(Qt::white);
            p->drawText(QRect(text.left(), text.top(), text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(row.title, Qt::ElideRight, text.width()));
            p->setFont(small);
            p->setPen(kSkyBrowserGrey);
            p->drawText(QRect(text.left(), text.top() + 18, text.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(row.subtitle, Qt::ElideRight, text.width()));
            p->setFont(font);
            p->setPen(trailing == QLatin1String("Below") ? kSkyBrowserGrey : Qt::white);
            p->drawText(QRect(box.right() - trailingWidth - 8, box.top(), trailingWidth, box.height()),
                        Qt::AlignRight | Qt::AlignVCenter, trailing);
        }
        p->restore();
    }

private:
    // The rounded frame of a row, drawn once for each size and state and then reused: stroking the
    // antialiased outline cost more than the rest of the row.
    const QPixmap& frame(QSize size, bool focused, bool hovered, qreal pixelRatio) const {
        if (size != _frameSize || pixelRatio != _framePixelRatio) {
            _frames = {};
            _frameSize = size;
            _framePixelRatio = pixelRatio;
        }
        QPixmap& frame = _frames[int(focused) * 2 + int(hovered)];
        if (frame.isNull()) {
            frame = QPixmap(size * pixelRatio);
            frame.setDevicePixelRatio(pixelRatio);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(focused ? QColor(255, 255, 255, 170) : kSkyBrowserOutline, focused ? 1.5 : 1));
            painter.setBrush(hovered ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 6));
            painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        return frame;
    }

    const SkyBrowserRowModel* _model;
    mutable std::array<QPixmap, 4> _frames;
    mutable QSize _frameSize;
    mutable qreal _framePixelRatio = 0;
};

QString skyBrowserRaDecText(double ra, double dec) {
    return skyBrowserHours(ra) + QStringLiteral(", ") + skyBrowserDegrees(dec);
}

QString skyBrowserAltitudeText(double alt) {
    if (!(alt >= kSkyBrowserHorizon)) return QStringLiteral("Below");
    return QStringLiteral("Alt ") + QString::number(roundHalfAwayFromZero(alt)) + QStringLiteral("°");
}

QString skyBrowserListKey(SkyBrowserScreen screen, const SkyBrowserState& state) {
    switch (screen) {
    case SkyBrowserScreen::starKindList: return QStringLiteral("home_star_kind_list");
    case SkyBrowserScreen::catalogueList: return QStringLiteral("home_dso_catalogue_list");
    case SkyBrowserScreen::constellationList: return QStringLiteral("home_constellation_list");
    case SkyBrowserScreen::starsList: return QStringLiteral("home_stars_list_") + skyBrowserStarKindName(state.starKind());
    case SkyBrowserScreen::dsoList: return QStringLiteral("home_dso_list_") + dsoCatalogueName(state.selectedCatalogue());
    default: return {};
    }
}

} // namespace

SkyBrowserPanel::SkyBrowserPanel(std::shared_ptr<SkyBrowserState> state, QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
    setObjectName(QStringLiteral("skyBrowserPanel"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(12, 12, 12, 12);
    _root->setSpacing(4);

    _searchField = new QLineEdit(this);
    _searchField->setObjectName(QStringLiteral("skyBrowserSearchField"));
    _searchField->setPlaceholderText(QStringLiteral("Name, ID or NGC/IC number"));
    _searchField->setClearButtonEnabled(true);
    QPixmap magnifier(32, 32);
    magnifier.fill(Qt::transparent);
    {
        QPainter painter(&magnifier);
        paintSkyBrowserIcon(painter, SkyBrowserIcon::magnifier, QRectF(4, 4, 24, 24), kSkyBrowserGrey);
    }
    _searchField->addAction(QIcon(magnifier), QLineEdit::LeadingPosition);
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text != _state->searchText()) _state->setSearchText(text);
    });
    _smallBodyField = new QLineEdit(this);
    _smallBodyField->setObjectName(QStringLiteral("skyBrowserSmallBodyField"));
    _smallBodyField->setPlaceholderText(QStringLiteral("Asteroid, comet, or PGC"));
    _smallBodyField->setClearButtonEnabled(true);
    connect(_smallBodyField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _state->setSmallBodySearchText(text);
    });
    connect(_smallBodyField, &QLineEdit::returnPressed, this, [this] { _state->runSmallBodySearch(); });
    _raField = new QLineEdit(this);
    _raField->setObjectName(QStringLiteral("skyBrowserRaField"));
    _raField->setPlaceholderText(QStringLiteral("RA  05:34:32  or  5.575h"));
    _decField = new QLineEdit(this);
    _decField->setObjectName(QStringLiteral("skyBrowserDecField"));
    _decField->setPlaceholderText(QStringLiteral("Dec  +22 00 52  or  -26.75"));
    for (QLineEdit* field : {_raField, _decField}) {
        field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        connect(field, &QLineEdit::textChanged, this,
                [this] { _state->setManualText(_raField->text(), _decField->text()); });
    }
    _raField->setText(_state->raText());
    _decField->setText(_state->decText());
    connect(_raField, &QLineEdit::returnPressed, this, [this] { _decField->setFocus(); });
    connect(_decField, &QLineEdit::returnPressed, this, [this] {
        _decField->clearFocus();
        _state->applyManualCoord();
    });
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) field->hide();

    connect(_state.get(), &ChangeNotifier::changed, this, &SkyBrowserPanel::_rebuild);
    connect(_state.get(), &SkyBrowserState::inputsChanged, this, &SkyBrowserPanel::_refreshLive);
    _rebuild();
}

SkyBrowserPanel::~SkyBrowserPanel() = default;

void SkyBrowserPanel::_takeFields() {
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) {
        if (field->parentWidget() != this) {
            field->hide();
            field->setParent(this);
        }
    }
}

void SkyBrowserPanel::_rebuildHeader() {
    QPointer<QWidget> old = _header;
    _headerLive.clear();
    _header = _buildLocationHeader();
    if (old) {
        _root->replaceWidget(old, _header);
        old->hide();
        old->deleteLater();
    } else {
        _root->insertWidget(0, _header);
    }
}

bool SkyBrowserPanel::_rebuildFieldContent() {
    const SkyBrowserScreen screen = _state->screen();
    if (!_body || !_fieldContent || screen != _builtScreen) return false;
    if (screen != SkyBrowserScreen::search && screen != SkyBrowserScreen::smallBodySearch) return false;
    // The field stays where it is, with its text, caret and focus; only what it found is new.
    QWidget* old = _fieldContent;
    _list = nullptr;
    _bodyLive.clear();
    _fieldContent = screen == SkyBrowserScreen::search ? _buildSearchContent() : _buildSmallBodySearchContent();
    _body->layout()->replaceWidget(old, _fieldContent);
    old->hide();
    old->deleteLater();
    return true;
}

void SkyBrowserPanel::_refreshLive() {
    for (const std::function<void()>& refresh : _headerLive) refresh();
    for (const std::function<void()>& refresh : _bodyLive) refresh();
    if (_dials) {
        if (const std::optional<SkyBrowserRaDec> position = _state->selectedObjectRaDec())
            _dials->setValues(_state->hourAngleOffset(position->ra, position->dec), _state->inputs().latitude,
                              _state->ofDate(position->ra, position->dec).dec);
    }
    // Result rows read their altitude at every paint.
    if (_list) _list->viewport()->update();
}

void SkyBrowserPanel::_rebuild() {
    // A search screen's header stays as it is while the query and its results change.
    if (_rebuildFieldContent()) return;
    _rebuildHeader();
    QWidget* focused = QApplication::focusWidget();
    _takeFields();
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    _list = nullptr;
    _fieldContent = nullptr;
    _bodyLive.clear();
    _body = _buildBody();
    _root->addWidget(_body, 1);
    _builtScreen = _state->screen();
    // A field moved into the new body is shown on the next turn; it takes the focus back then.
    for (QLineEdit* field : {_searchField, _smallBodyField, _raField, _decField}) {
        if (focused != field) continue;
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
    }
}

QWidget* SkyBrowserPanel::_buildLocationHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("skyBrowserLocationHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(skyBrowserLabel(QStringLiteral("Ephemeris Data"), 15, Qt::white, true));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    const SkyBrowserState* s = _state.get();
    left->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Date"), [s] { return skyBrowserDate(s->inputs().time); }));
    left->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("LST"), [s] { return skyBrowserHours(s->inputs().lst); }));
    row->addLayout(left, 1);
    if (const std::optional<SkyBrowserRaDec> position = _state->selectedObjectRaDec()) {
        const double ha = _state->hourAngleOffset(position->ra, position->dec);
        const double decOfDate = _state->ofDate(position->ra, position->dec).dec;
        // The dials live as long as a detail shows them, so a new value swings the needles.
        if (_dials) {
            _dials->setValues(ha, _state->inputs().latitude, decOfDate);
        } else {
            _dials = new BrowserDials(ha, _state->inputs().latitude, decOfDate);
            _dials->setFixedHeight(44);
        }
        row->addWidget(_dials, 1);
    } else {
        if (_dials) {
            _dials->hide();
            _dials->deleteLater();
            _dials = nullptr;
        }
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        right->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Latitude"),
                                             [s] { return toFixed(s->inputs().latitude, 5) + QStringLiteral("°"); }));
        right->addWidget(skyBrowserLiveField(_headerLive, QStringLiteral("Longitude"),
                                             [s] { return toFixed(s->inputs().longitude, 5) + QStringLiteral("°"); }));
        row->addLayout(right, 1);
    }
    column->addLayout(row);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30); border: none;"));
    column->addWidget(divider);
    return header;
}

QWidget* SkyBrowserPanel::_buildBody() {
    switch (_state->screen()) {
    case SkyBrowserScreen::selection: return _buildSelection();
    case SkyBrowserScreen::catalogueList: return _buildCatalogueList();
    case SkyBrowserScreen::dsoList: return _buildDsoList();
    case SkyBrowserScreen::dsoDetail:
        return _state->selectedDso() ? _buildDsoDetail(*_state->selectedDso()) : _buildDsoList();
    case SkyBrowserScreen::starKindList: return _buildStarKindList();
    case SkyBrowserScreen::starsList: return _buildStarsList();
    case SkyBrowserScreen::starDetail:
        return _state->selectedStar() ? _buildStarDetail(*_state->selectedStar()) : _buildStarsList();
    case SkyBrowserScreen::constellationList: return _buildConstellationList();
    case SkyBrowserScreen::constellationDetail: return _buildConstellationDetail();
    case SkyBrowserScreen::search: return _buildSearch();
    case SkyBrowserScreen::asteroidList: return _buildSmallBodyList(false);
    case SkyBrowserScreen::cometList: return _buildSmallBodyList(true);
    case SkyBrowserScreen::smallBodyDetail:
        return _state->selectedSmallBody() ? _buildSmallBodyDetail(*_state->selectedSmallBody()) : _buildSmallBodyList(false);
    case SkyBrowserScreen::smallBodySearch: return _buildSmallBodySearch();
    case SkyBrowserScreen::manualCoord: return _buildManualCoordInput();
    case SkyBrowserScreen::manualCoordDetail:
        if (_state->manualRa() && _state->manualDec()) return _buildManualCoordDetail(*_state->manualRa(), *_state->manualDec());
        return _buildManualCoordInput();
    }
    return new QWidget;
}

QWidget* SkyBrowserPanel::_buildSelection() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("skyBrowserSelection"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(skyBrowserLabel(QStringLiteral("Sky Browser"), 15, Qt::white, true));
    column->addWidget(skyBrowserLabel(QStringLiteral("What is up at current LST"), 12, kSkyBrowserGrey));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    SkyBrowserState* s = _state.get();
    const QList<std::tuple<SkyBrowserIcon, QString, std::function<void()>>> buttons{
        {SkyBrowserIcon::blurredDot, QStringLiteral("DSO"), [s] { s->openCatalogueList(); }},
        {SkyBrowserIcon::star, QStringLiteral("Stars"), [s] { s->openStarKindList(); }},
        {SkyBrowserIcon::sparkles, QStringLiteral("Stella"), [s] { s->openConstellationList(); }},
        {SkyBrowserIcon::magnifier, QStringLiteral("Search"), [s] { s->openSearch(); }},
        {SkyBrowserIcon::filledCircle, QStringLiteral("Asteroids"), [s] { s->openAsteroidList(); }},
        {SkyBrowserIcon::flare, QStringLiteral("Comets"), [s] { s->openCometList(); }},
        {SkyBrowserIcon::globeSearch, QStringLiteral("Search"), [s] { s->openSmallBodySearch(); }},
        {SkyBrowserIcon::crosshair, QStringLiteral("RA/Dec"), [s] { s->openManualCoord(); }},
    };
    for (int i = 0; i < buttons.size(); ++i) {
        const auto& [icon, label, onTap] = buttons[i];
        auto* button = new PanelCircleButton(skyBrowserPanelIcon(icon), label, std::nullopt, kSkyBrowserGrey, false, onTap);
        button->setObjectName(QStringLiteral("skyBrowserStart%1").arg(i));
        grid->addWidget(button, i / 4, i % 4);
    }
    column->addLayout(grid, 1);
    return body;
}

QWidget* SkyBrowserPanel::_buildListHeader(std::function<void()> onBack, const QString& title, std::function<void()> onGoto) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("skyBrowserListHeader"));
    bar->setFixedHeight(48);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    if (onGoto) {
        auto* go = new SkyBrowserIconButton(SkyBrowserIcon::gotoLine, QStringLiteral("skyBrowserGoto"), std::move(onGoto), bar);
        go->setToolTip(QStringLiteral("GoTo"));
        go->setAccessibleName(QStringLiteral("GoTo"));
        row->addWidget(go);
    } else {
        row->addSpacing(36);
    }
    QLabel* label = skyBrowserLabel(title, 14, Qt::white, true);
    label->setObjectName(QStringLiteral("skyBrowserTitle"));
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label, 1);
    auto* back = new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), std::move(onBack), bar);
    back->setAccessibleName(QStringLiteral("Back"));
    row->addWidget(back);
    return bar;
}

SkyBrowserRowSource SkyBrowserRowSource::of(SkyBrowserRows rows) {
    SkyBrowserRowSource source;
    source.count = int(rows.size());
    if (!rows.isEmpty()) source.look = rows.first().look;
    source.rowAt = [rows = std::move(rows)](int i) { return rows.value(i); };
    return source;
}

QWidget* SkyBrowserPanel::_screenWithList(QWidget* header, const QString& key, SkyBrowserRowSource rows) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) column->addWidget(header);
    auto* list = new QListView(body);
    list->setObjectName(QStringLiteral("skyBrowserList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(false);
    // A long list is laid out a batch a turn after the rows on screen, not all in the turn that
    // shows it.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(kSkyBrowserRowBatch);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* model = new SkyBrowserRowModel(std::move(rows), list);
    list->setModel(model);
    list->setItemDelegate(new SkyBrowserRowDelegate(model, list));
    auto activate = [model](const QModelIndex& index) {
        if (!index.isValid()) return;
        const std::function<void()> tap = model->row(index.row()).onTap;
        // The tap may rebuild the panel; this list is deleted only later.
        if (tap) tap();
    };
    connect(list, &QListView::clicked, list, activate);
    connect(list, &QListView::activated, list, activate);
    column->addWidget(list, 1);
    if (!key.isEmpty()) {
        const int offset = _state->scrollOffset(key);
        SkyBrowserState* s = _state.get();
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [s, key](int v) { s->setScrollOffset(key, v); });
        connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, list, [list, offset](int, int max) {
            if (offset > 0 && offset <= max && list->verticalScrollBar()->value() == 0) list->verticalScrollBar()->setValue(offset);
        });
    }
    _list = list;
    return body;
}

QWidget* SkyBrowserPanel::_screenWithNotice(QWidget* header, const QString& text) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (header) column->addWidget(header);
    QLabel* notice = skyBrowserLabel(text, 13, kSkyBrowserDim);
    notice->setObjectName(QStringLiteral("skyBrowserNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    column->addWidget(notice, 1);
    return body;
}

QWidget* SkyBrowserPanel::_screenWithSpinner(QWidget* header) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    if (header) column->addWidget(header);
    column->addWidget(new SkyBrowserSpinner(body), 1, Qt::AlignCenter);
    return body;
}

QWidget* SkyBrowserPanel::_buildCatalogueList() {
    SkyBrowserState* s = _state.get();
    SkyBrowserRows rows;
    for (DsoCatalogue catalogue : listedDsoCatalogues()) {
        SkyBrowserRow row;
        row.look = SkyBrowserRow::Look::kind;
        row.title = dsoCatalogueLabel(catalogue);
        row.subtitle = dsoCatalogueDescription(catalogue);
        row.trailing = s->isCatalogueLoading(catalogue)
                           ? QStringLiteral("...")
                           : QString::number(s->visibleDsoCount(catalogue).value_or(0)) + QStringLiteral(" up");
        row.onTap = [s, catalogue] { s->openDsoList(catalogue); };
        rows << row;
    }
    return _screenWithList(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("Deep Sky catalogues")),
                           skyBrowserListKey(SkyBrowserScreen::catalogueList, *s), SkyBrowserRowSource::of(rows));
}

QWidget* SkyBrowserPanel::_buildDsoList() {
    SkyBrowserState* s = _state.get();
    const QString label = dsoCatalogueLabel(s->selectedCatalogue());
    auto back = [s] { s->openCatalogueList(); };
    if (s->isCatalogueLoading(s->selectedCatalogue())) return _screenWithSpinner(nullptr);
    if (s->visibleDso().isEmpty())
        return _screenWithNotice(_buildListHeader(back, label + QStringLiteral(" up now")),
                                 QStringLiteral("No ") + label + QStringLiteral(" objects within ±6h of LST"));
    const QList<DsoCatalogueEntry> entries = s->visibleDso();
    SkyBrowserRowSource rows{int(entries.size()), SkyBrowserRow::Look::bordered, [s, entries](int i) {
                                 const DsoCatalogueEntry& entry = entries[i];
                                 const double ha = s->hourAngleOffset(entry.ra(), entry.dec());
                                 return SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha),
                                                      entry.id() + kSkyBrowserDot + entry.name().value_or(entry.type()),
                                                      skyListHaLabel(ha), {}, {}, {}, {},
                                                      [s, entry] { s->selectDso(entry); }};
                             }};
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 up now (%2)").arg(label).arg(rows.count)),
                           skyBrowserListKey(SkyBrowserScreen::dsoList, *s), rows);
}

QWidget* SkyBrowserPanel::_buildStarKindList() {
    SkyBrowserState* s = _state.get();
    SkyBrowserRows rows;
    for (SkyBrowserStarKind kind : kSkyBrowserStarKinds) {
        SkyBrowserRow row;
        row.look = SkyBrowserRow::Look::kind;
        row.title = skyBrowserStarKindLabel(kind);
        row.subtitle = skyBrowserStarKindDescription(kind);
        row.trailing = s->loadingStars() ? QStringLiteral("...")
                                         : QString::number(s->visibleStarKindCount(kind)) + QStringLiteral(" up");
        row.onTap = [s, kind] { s->openStarsList(kind); };
        rows << row;
    }
    return _screenWithList(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("Stars")),
                           skyBrowserListKey(SkyBrowserScreen::starKindList, *s), SkyBrowserRowSource::of(rows));
}

QWidget* SkyBrowserPanel::_buildStarsList() {
    SkyBrowserState* s = _state.get();
    if (s->loadingStars()) return _screenWithSpinner(nullptr);
    const QString label = skyBrowserStarKindLabel(s->starKind());
    auto back = [s] { s->openStarKindList(); };
    if (s->visibleStars().isEmpty())
        return _screenWithNotice(_buildListHeader(back, label + QStringLiteral(" up now")),
                                 QStringLiteral("No ") + label.toLower() + QStringLiteral(" within ±6h of LST"));
    const QList<BrightStar> stars = s->visibleStars();
    SkyBrowserRowSource rows{int(stars.size()), SkyBrowserRow::Look::bordered, [s, stars](int i) {
                                 const BrightStar& star = stars[i];
                                 const double ha = s->hourAngleOffset(star.ra(), star.dec());
                                 return SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha),
                                                      star.displayName() + kSkyBrowserDot + QStringLiteral("mag ") +
                                                          toFixed(star.mag(), 2),
                                                      skyListHaLabel(ha), {}, {}, {}, {}, [s, star] { s->selectStar(star); }};
                             }};
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 up now (%2)").arg(label).arg(rows.count)),
                           skyBrowserListKey(SkyBrowserScreen::starsList, *s), rows);
}

QWidget* SkyBrowserPanel::_buildConstellationList() {
    SkyBrowserState* s = _state.get();
    if (s->loadingStars()) return _screenWithSpinner(nullptr);
    auto back = [s] { s->backToSelection(); };
    if (s->visibleConstellations().isEmpty())
        return _screenWithNotice(_buildListHeader(back, QStringLiteral("Constellations up now")),
                                 QStringLiteral("No constellations within ±6h of LST"));
    SkyBrowserRows rows;
    for (const QString& name : s->visibleConstellations()) {
        const SkyBrowserConstellationCentre centre = s->constellationCentre(name).value_or(SkyBrowserConstellationCentre{});
        const double ha = s->hourAngleOffset(centre.ra, centre.dec);
        rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), name, skyListHaLabel(ha), {}, {}, {}, {},
                              [s, name] { s->openConstellationDetail(name); }};
    }
    return _screenWithList(_buildListHeader(back, QStringLiteral("Constellations up now (%1)").arg(rows.size())),
                           skyBrowserListKey(SkyBrowserScreen::constellationList, *s), SkyBrowserRowSource::of(rows));
}

QString SkyBrowserPanel::_altAzText(double ra, double dec) const {
    const Horizontal h = _state->liveAltAz(ra, dec);
    return skyBrowserDegrees(h.altDeg) + QStringLiteral(", ") + skyBrowserDegrees(h.azDeg);
}

QWidget* SkyBrowserPanel::_liveAltAzField(double ra, double dec) {
    return skyBrowserLiveField(_bodyLive, QStringLiteral("Alt/Az"), [this, ra, dec] { return _altAzText(ra, dec); });
}

namespace {

// A detail's scrolling column: the facts beside the picture box, then the rise/set row and extras.
QWidget* skyBrowserDetailBody(QWidget* header, const QList<std::pair<QString, QString>>& facts,
                              const QList<QWidget*>& liveFacts, QWidget* box, const std::optional<DSOEvents>& events,
                              const QList<QWidget*>& extras) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("skyBrowserDetail"));
    scroll->setFrameShape(QFrame::NoFrame);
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
    info->addStretch(1);
    top->addLayout(info, 1);
    top->addWidget(box, 0, Qt::AlignTop);
    inner->addLayout(top);
    if (events) inner->addWidget(new SkyBrowserRiseSetRow(*events, content));
    for (QWidget* extra : extras) inner->addWidget(extra);
    inner->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    return body;
}

QLabel* skyBrowserNote(const QString& text) {
    QLabel* note = skyBrowserLabel(text, 12, kSkyBrowserGrey);
    QFont font = note->font();
    font.setItalic(true);
    note->setFont(font);
    note->setWordWrap(true);
    return note;
}

} // namespace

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
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, star.displayName(), [s, star] { s->gotoStar(star); }), facts,
        {_liveAltAzField(star.ra(), star.dec())}, box, s->detailEvents(), {});
}

QWidget* SkyBrowserPanel::_buildDsoDetail(const DsoCatalogueEntry& entry) {
    SkyBrowserState* s = _state.get();
    QList<std::pair<QString, QString>> facts;
    if (entry.name()) facts.append({QStringLiteral("Name"), *entry.name()});
    facts.append({QStringLiteral("Type"), entry.type()});
    if (entry.designation()) facts.append({QStringLiteral("Also"), *entry.designation()});
    facts.append({QStringLiteral("Const"), entry.constellation().value_or(QStringLiteral("--"))});
    facts.append({QStringLiteral("Mag"), entry.mag() ? toFixed(*entry.mag(), 1) : QStringLiteral("--")});
    facts.append({QStringLiteral("Size"), skyBrowserFieldValue(QStringLiteral("Size"), entry.size())});
    facts.append({QStringLiteral("RA/Dec"), skyBrowserRaDecText(entry.ra(), entry.dec())});
    auto* box = new SkyBrowserPortraitBox(skyBrowserIconPlaceholder(SkyBrowserIcon::image, 36, QColor(255, 255, 255, 60)),
                                          s->loadingDsoPortrait(), s->dsoPortraitUrl(), entry.imageAsset(), nullptr);
    QList<QWidget*> extras;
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
    const std::optional<BrightStar> brightest = stars.isEmpty() ? std::nullopt : std::optional<BrightStar>(stars.first());
    std::optional<QString> abbreviation;
    for (const ConstellationAbbreviation& row : constellationAbbreviations()) {
        if (row.name == name) abbreviation = row.abbreviation.toString();
    }
    QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Abbr"), abbreviation.value_or(QStringLiteral("--"))},
        {QStringLiteral("Stars"), s->loadingConstellationStars() ? QStringLiteral("...") : QString::number(stars.size())},
    };
    QList<QWidget*> live;
    if (brightest) {
        const std::optional<SkyBrowserConstellationCentre> centre = s->constellationCentre(name);
        const double ra = centre ? centre->ra : brightest->ra();
        const double dec = centre ? centre->dec : brightest->dec();
        facts.append({QStringLiteral("Bright"), brightest->displayName()});
        facts.append({QStringLiteral("RA/Dec"), skyBrowserRaDecText(brightest->ra(), brightest->dec())});
        live << _liveAltAzField(ra, dec);
    }
    std::function<void()> onGoto;
    if (brightest) onGoto = [s, star = *brightest] { s->gotoStar(star); };
    return skyBrowserDetailBody(_buildListHeader([s] { s->backFromDetail(); }, name, onGoto), facts, live,
                                new SkyBrowserMapBox(s->loadingConstellationStars(), stars, nullptr), s->detailEvents(),
                                {});
}

QWidget* SkyBrowserPanel::_buildSearch() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    if (_searchField->text() != s->searchText()) _searchField->setText(s->searchText());
    top->addWidget(_searchField, 1);
    _searchField->show();
    top->addWidget(new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), [s] { s->backToSelection(); }, body));
    column->addLayout(top);
    _fieldContent = _buildSearchContent();
    column->addWidget(_fieldContent, 1);
    if (s->searchText().trimmed().isEmpty() && _builtScreen != SkyBrowserScreen::search)
        QTimer::singleShot(0, _searchField, [field = _searchField] { field->setFocus(); });
    return body;
}

QWidget* SkyBrowserPanel::_buildSearchContent() {
    SkyBrowserState* s = _state.get();
    const QString trimmed = s->searchText().trimmed();
    QWidget* content = nullptr;
    if (trimmed.isEmpty()) {
        content = _screenWithNotice(nullptr, QStringLiteral("Search by name, catalogue ID or NGC/IC number\ne.g. "
                                                            "\"Coalsack\", \"M42\", \"NGC 7000\", \"PGC 2557\""));
    } else if (s->searchResults().isEmpty() && s->anyCatalogueLoading()) {
        content = _screenWithSpinner(nullptr);
    } else if (s->searchResults().isEmpty()) {
        content = _screenWithNotice(nullptr, QStringLiteral("No matches for \"") + trimmed + QLatin1Char('"'));
    } else {
        SkyBrowserRows rows;
        for (const SkyBrowserSearchResult& result : s->searchResults()) {
            SkyBrowserRow row;
            row.look = SkyBrowserRow::Look::result;
            row.title = result.title;
            row.subtitle = result.subtitle;
            row.liveTrailing = [s, ra = result.ra, dec = result.dec] {
                return skyBrowserAltitudeText(s->liveAltAz(ra, dec).altDeg);
            };
            row.onTap = [this, s, result] {
                _searchField->clearFocus();
                s->openResult(result);
            };
            rows << row;
        }
        content = _screenWithList(nullptr, QStringLiteral("home_search_results"), SkyBrowserRowSource::of(rows));
    }
    return content;
}

QWidget* SkyBrowserPanel::_buildSmallBodyList(bool comets) {
    SkyBrowserState* s = _state.get();
    const QString title = comets ? QStringLiteral("Comets up now") : QStringLiteral("Asteroids up now");
    auto back = [s] { s->backToSelection(); };
    if (s->loadingSmallBodies()) return _screenWithSpinner(_buildListHeader(back, title));
    if (s->smallBodyError()) return _screenWithNotice(_buildListHeader(back, title), *s->smallBodyError());
    if (s->smallBodies().isEmpty())
        return _screenWithNotice(_buildListHeader(back, title), comets ? QStringLiteral("No comets within ±6h of LST")
                                                                       : QStringLiteral("No asteroids within ±6h of LST"));
    SkyBrowserRows rows;
    for (const SmallBody& body : s->smallBodies()) {
        const double ha = s->hourAngleOffset(body.raHours, body.decDeg);
        const QString text = body.mag ? body.name + QStringLiteral("  ·  mag ") + toFixed(*body.mag, 1) : body.name;
        rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), text, skyListHaLabel(ha), {}, {}, {}, {},
                              [s, body] { s->selectSmallBody(body); }};
    }
    return _screenWithList(_buildListHeader(back, QStringLiteral("%1 (%2)").arg(title).arg(rows.size())),
                           comets ? QStringLiteral("home_comet_list") : QStringLiteral("home_asteroid_list"),
                           SkyBrowserRowSource::of(rows));
}

QWidget* SkyBrowserPanel::_buildSmallBodySearch() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    if (_smallBodyField->text() != s->smallBodySearchText()) _smallBodyField->setText(s->smallBodySearchText());
    top->addWidget(_smallBodyField, 1);
    _smallBodyField->show();
    top->addWidget(new SkyBrowserIconButton(SkyBrowserIcon::back, QStringLiteral("skyBrowserBack"), [s] { s->backToSelection(); }, body));
    column->addLayout(top);
    _fieldContent = _buildSmallBodySearchContent();
    column->addWidget(_fieldContent, 1);
    if (s->smallBodySearchText().trimmed().isEmpty() && _builtScreen != SkyBrowserScreen::smallBodySearch)
        QTimer::singleShot(0, _smallBodyField, [field = _smallBodyField] { field->setFocus(); });
    return body;
}

QWidget* SkyBrowserPanel::_buildSmallBodySearchContent() {
    SkyBrowserState* s = _state.get();
    const QString trimmed = s->smallBodySearchText().trimmed();
    QWidget* content = nullptr;
    if (s->smallBodySearching()) {
        content = _screenWithSpinner(nullptr);
    } else if (s->smallBodySearchMessage()) {
        content = _screenWithNotice(nullptr, *s->smallBodySearchMessage());
    } else if (!trimmed.isEmpty() && s->smallBodySearched()) {
        if (s->smallBodySearchResults().isEmpty()) {
            content = _screenWithNotice(nullptr, QStringLiteral("No matches for \"") + trimmed + QLatin1Char('"'));
        } else {
            SkyBrowserRows rows;
            for (const SmallBody& b : s->smallBodySearchResults()) {
                const double ha = s->hourAngleOffset(b.raHours, b.decDeg);
                const QString text = b.isPgc() && b.name != b.id ? b.name + kSkyBrowserDot + b.id : b.name;
                rows << SkyBrowserRow{SkyBrowserRow::Look::bordered, skyListSideLabel(ha), text, skyListHaLabel(ha), {}, {}, {}, {},
                                      [s, b] { s->selectSmallBody(b); }};
            }
            content = _screenWithList(nullptr, QStringLiteral("home_small_body_search"), SkyBrowserRowSource::of(rows));
        }
    } else {
        content = _screenWithNotice(nullptr, QStringLiteral("Search asteroids, comets, and PGC by name\ne.g. "
                                                            "\"Ceres\", \"1P/Halley\", \"PGC 2557\""));
    }
    return content;
}

QWidget* SkyBrowserPanel::_buildSmallBodyDetail(const SmallBody& body) {
    SkyBrowserState* s = _state.get();
    const std::optional<SkyBrowserRaDec> position = s->selectedObjectRaDec();
    const double ra = position ? position->ra : body.raHours;
    const double dec = position ? position->dec : body.decDeg;
    QString type = body.type.value_or(QString());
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

QWidget* SkyBrowserPanel::_buildManualCoordInput() {
    SkyBrowserState* s = _state.get();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_buildListHeader([s] { s->backToSelection(); }, QStringLiteral("RA / Dec")));
    column->addWidget(skyBrowserNote(QStringLiteral(
        "A fixed sky position you type in — not a named object. GoTo tracks it at the sidereal rate, same as a DSO.")));
    column->addWidget(_raField);
    column->addWidget(_decField);
    _raField->show();
    _decField->show();
    if (s->manualError()) {
        QLabel* error = skyBrowserLabel(*s->manualError(), 12, kSkyBrowserGrey);
        error->setObjectName(QStringLiteral("skyBrowserManualError"));
        column->addWidget(error);
    }
    auto* show = new QPushButton(QStringLiteral("Show position"), body);
    show->setObjectName(QStringLiteral("skyBrowserShowPosition"));
    connect(show, &QPushButton::clicked, body, [this, s] {
        _state->setManualText(_raField->text(), _decField->text());
        s->applyManualCoord();
    });
    column->addWidget(show, 0, Qt::AlignRight);
    column->addStretch(1);
    if (_raField->text().isEmpty() && _builtScreen != SkyBrowserScreen::manualCoord)
        QTimer::singleShot(0, _raField, [field = _raField] { field->setFocus(); });
    return body;
}

QWidget* SkyBrowserPanel::_buildManualCoordDetail(double ra, double dec) {
    SkyBrowserState* s = _state.get();
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("Name"), QStringLiteral("User coordinates")},
        {QStringLiteral("Type"), QStringLiteral("Manual RA/Dec")},
        {QStringLiteral("Track"), QStringLiteral("Sidereal")},
        {QStringLiteral("RA/Dec"), skyBrowserRaDecText(ra, dec)},
    };
    auto* box = new SkyBrowserPortraitBox(skyBrowserIconPlaceholder(SkyBrowserIcon::myLocation, 48, QColor(255, 255, 255, 160)),
                                          false, std::nullopt, std::nullopt, nullptr);
    return skyBrowserDetailBody(
        _buildListHeader([s] { s->backFromDetail(); }, QStringLiteral("Manual"), [s] { s->gotoManual(); }), facts,
        {_liveAltAzField(ra, dec)}, box, s->detailEvents(),
        {skyBrowserNote(QStringLiteral("A sky position you entered — not a named asteroid, comet, or DSO."))});
}

void SkyBrowserPanel::installAsEphemerisViews(std::function<std::shared_ptr<SkyBrowserServices>()> services) {
    EphemerisInfo::setSkyBrowserFactory([services](const SkyBrowserPanelInputs& inputs, QWidget* parent) -> QWidget* {
        SkyBrowserInputs in{inputs.time, inputs.latitude, inputs.longitude, inputs.lst, inputs.onPreview};
        const std::shared_ptr<SkyBrowserKeeper> keeper =
            inputs.keeper ? inputs.keeper : std::make_shared<SkyBrowserKeeper>();
        if (keeper->state) {
            keeper->state->setInputs(std::move(in));
        } else {
            keeper->state = std::make_shared<SkyBrowserState>(services(), std::move(in));
            keeper->state->start();
        }
        auto* panel = new SkyBrowserPanel(keeper->state, parent);
        ++keeper->panels;
        QObject::connect(panel, &QObject::destroyed, qApp, [keeper, held = keeper->state.get()] {
            --keeper->panels;
            if (keeper->state.get() != held) return;
            QTimer::singleShot(0, qApp, [keeper] {
                if (keeper->panels == 0) keeper->state.reset();
            });
        });
        return panel;
    });
    EphemerisInfo::setObjectPortraitFactory([](const QString& name, const QString& kind, int size, QWidget* parent) -> QWidget* {
        return new ObjectPortraitView(name, kind, size, ObjectPortraitModel::appServices(), parent);
    });
}
