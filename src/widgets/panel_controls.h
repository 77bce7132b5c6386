#pragma once

#include "widgets/colour_opacity.h"
#include "widgets/gradient_button.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

// The panels' shared building blocks on a dark background. They keep no state: each shows its
// inputs. Icons are painters into a square, as the gradient button's.
using PanelIcon = GradientButton::IconPainter;

// "title: value" on one centred line, cut with an ellipsis.
class PanelHeader : public QWidget {
public:
    PanelHeader(QString title, QString value, QColor valueColor, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QString _value;
    QColor _valueColor;
};

// Labelled values, one row each, centred vertically with 8 px at the sides.
class PanelInfoColumn : public QWidget {
public:
    using Rows = QList<QPair<QString, QString>>;
    PanelInfoColumn(Rows rows, QColor valueColor, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rows _rows;
    QColor _valueColor;
};

// A circular action with a label below and an optional spinner in place of the icon. Enabled
// only with a tap callback.
class PanelActionButton : public QWidget {
public:
    PanelActionButton(PanelIcon icon, QString label, QColor color, bool active, std::function<void()> onTap,
                      bool showSpinner, QWidget* parent = nullptr);
    bool isTapEnabled() const { return bool(_onTap); }
    // The colour everything is drawn from: the given one, at 35 % opacity when disabled.
    QColor baseColor() const;
    QColor labelColor() const;
    QSize sizeHint() const override { return {72, 76}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelIcon _icon;
    QString _label;
    QColor _color;
    bool _active;
    std::function<void()> _onTap;
    bool _showSpinner;
    QTimer* _spin = nullptr;
    int _spinAngle = 0;
};

// A circular labelled button that scales its 98-px design to the space it gets.
class PanelCircleButton : public QWidget {
public:
    PanelCircleButton(PanelIcon icon, QString label, std::optional<QString> subtitle, QColor color, bool active,
                      std::function<void()> onTap, QWidget* parent = nullptr);

    static constexpr double kDesignWidth = 98;
    static double designHeight(bool hasSubtitle) { return hasSubtitle ? 98 : 83; }
    // The scale for the space offered; a missing side is unbounded.
    static double scaleFor(std::optional<double> width, std::optional<double> height, bool hasSubtitle);
    // The box the design takes, centred in the space (it may be larger than the space).
    static QRectF boxFor(QSizeF space, bool hasSubtitle);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelIcon _icon;
    QString _label;
    std::optional<QString> _subtitle;
    QColor _color;
    bool _active;
    std::function<void()> _onTap;
};

// Two cross lines over the whole canvas; the horizontal one offset down by `offset` pixels.
class CenterLinesPainter {
public:
    CenterLinesPainter(QColor color, double strokeWidth, double offset)
        : _color(color), _strokeWidth(strokeWidth), _offset(offset) {}
    void paint(QPainter& painter, QSizeF size) const;

private:
    QColor _color;
    double _strokeWidth;
    double _offset;
};
