#pragma once

#include <QAbstractButton>

#include <functional>

// A 40 x 40 bordered square button with its label in bold 18-px text: yellow when selected,
// light when enabled, dim otherwise. A tap (click, Space or Enter) calls onTap only when enabled.
class BorderedLabelButton : public QAbstractButton {
    Q_OBJECT
public:
    BorderedLabelButton(QString label, std::function<void()> onTap, bool selected, bool enabled,
                        QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QColor labelColor() const;
    QSize sizeHint() const override { return {40, 40}; }
    QSize minimumSizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _selected;
};
