#pragma once

#include "widgets/shell_icons.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

// The dark gradient button of the panels and screens: it fills the space its parent gives it, with
// an optional icon before a bold label, both centred. Without a press callback it is disabled: it
// ignores presses and shows no press feedback, while icon and label keep their colours.
class GradientButton : public QAbstractButton {
    Q_OBJECT
public:
    // Paints the icon into a 16 x 16 square in the given colour.
    using IconPainter = std::function<void(QPainter& painter, const QRectF& square, const QColor& colour)>;

    explicit GradientButton(QWidget* parent = nullptr);
    GradientButton(std::function<void()> onPressed, const QString& label, IconPainter icon = {},
                   std::optional<QColor> iconColor = std::nullopt, QWidget* parent = nullptr);

    // One of the application's line icons as the button's icon.
    static IconPainter shellIcon(ShellIcon icon);

    void setOnPressed(std::function<void()> onPressed);
    void setLabel(const QString& label);
    void setIcon(IconPainter icon, std::optional<QColor> iconColor = std::nullopt);

    QColor iconColor() const { return _iconColor.value_or(Qt::white); }

    static constexpr int kCornerRadius = 8;
    static constexpr int kIconSize = 16;
    static constexpr int kIconGap = 6;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _onPressed;
    IconPainter _icon;
    std::optional<QColor> _iconColor;
};
