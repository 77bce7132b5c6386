#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

// A dark button that fills its box with a diagonal grey gradient and shows a bold label (after an
// optional icon, drawn by the caller's painter). Without an action it ignores presses and keeps
// its look.
class GradientButton : public QAbstractButton {
    Q_OBJECT
public:
    using IconPainter = std::function<void(QPainter&, const QRectF& square, const QColor& colour)>;

    explicit GradientButton(const QString& label, std::function<void()> onPressed = {}, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    void setIcon(IconPainter icon, std::optional<QColor> iconColor = std::nullopt);

    QSize sizeHint() const override { return {240, 42}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onPressed;
    IconPainter _icon;
    std::optional<QColor> _iconColor;
};
