#pragma once

// Pieces the sky browser's screens share: its colours, its icons, the round icon button, labels and
// the one-line info field.

#include "widgets/panel_controls.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>

inline const QColor kSkyBrowserGrey(0x9E, 0x9E, 0x9E);
inline const QColor kSkyBrowserDim(255, 255, 255, 138); // white at 54 %
inline const QColor kSkyBrowserOutline(255, 255, 255, 40);
inline const QString kSkyBrowserDot = QStringLiteral("  ·  ");

// Icons, each painted into a 16 x 16 square.
enum class SkyBrowserIcon { blurredDot, star, sparkles, magnifier, filledCircle, flare, globeSearch, crosshair, back, gotoLine, image, myLocation, clear };

void paintSkyBrowserIcon(QPainter& p, SkyBrowserIcon icon, const QRectF& r, const QColor& colour);
PanelIcon skyBrowserPanelIcon(SkyBrowserIcon icon);

// An icon for a text field's action, in the panel's grey.
QIcon skyBrowserFieldIcon(SkyBrowserIcon icon);
// Gives the field a clear button at its end, shown while it holds text; a tap empties it. Qt's own
// looks its icon up in the platform's icon theme the first time one is made, which held the turn
// that built the panel for tens of milliseconds.
void addSkyBrowserClearButton(QLineEdit* field);

// A round icon button that takes the keyboard focus and shows it.
class SkyBrowserIconButton : public QAbstractButton {
public:
    SkyBrowserIconButton(SkyBrowserIcon icon, const QString& name, std::function<void()> onTap, QWidget* parent)
        : QAbstractButton(parent), _icon(icon) {
        setObjectName(name);
        setToolTip(toolTipOf(icon));
        setFixedSize(36, 36);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
    }

    // What a press does, said on hover: the button is a glyph without a word.
    static QString toolTipOf(SkyBrowserIcon icon) {
        switch (icon) {
        case SkyBrowserIcon::back: return QStringLiteral("Back");
        case SkyBrowserIcon::gotoLine: return QStringLiteral("GoTo");
        case SkyBrowserIcon::clear: return QStringLiteral("Clear");
        case SkyBrowserIcon::magnifier: return QStringLiteral("Search");
        case SkyBrowserIcon::myLocation: return QStringLiteral("Centre on the telescope");
        case SkyBrowserIcon::image: return QStringLiteral("Picture");
        default: return QString();
        }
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

QLabel* skyBrowserLabel(const QString& text, int pixelSize, QColor colour, bool bold = false, QWidget* parent = nullptr);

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
                             std::function<QString()> value);

QString skyBrowserRaDecText(double ra, double dec);
// A small italic note that wraps.
QLabel* skyBrowserNote(const QString& text);
