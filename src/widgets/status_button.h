#pragma once

#include "widgets/shell_icons.h"

#include <QAbstractButton>
#include <QColor>

// A column-wide button with an icon in its state colour and a label. Disabled, it looks the same
// and ignores presses.
class StatusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StatusButton(QWidget* parent = nullptr);

    void setLook(const QString& label, ShellIcon icon, const QColor& colour, bool enabled);
    ShellIcon icon() const { return _icon; }
    QColor colour() const { return _colour; }

    QSize sizeHint() const override { return {360, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ShellIcon _icon = ShellIcon::globe;
    QColor _colour = Qt::white;
};
