#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

// One chooser row: a grey label, a divider, a left arrow, the value (elided, plain text) and a right
// arrow. The server row also shows the entry's cloud, green when reachable, and the master dot.
class CompactSelector : public QWidget {
    Q_OBJECT
public:
    struct ServerMarks {
        bool reachable = false;
        bool masterActive = false;
    };

    CompactSelector(const QString& label, std::function<void()> onPrevious, std::function<void()> onNext,
                    QWidget* parent = nullptr);

    void setValue(const QString& value, std::optional<ServerMarks> marks = std::nullopt);
    QString value() const { return _value; }
    QString label() const { return _label; }
    std::optional<ServerMarks> marks() const { return _marks; }
    QString masterDotToolTip() const;
    QToolButton* previousButton() const { return _previous; }
    QToolButton* nextButton() const { return _next; }

    QSize sizeHint() const override { return {360, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect centreRect() const;
    QRectF dotRect() const;

    QString _label;
    QString _value;
    std::optional<ServerMarks> _marks;
    QToolButton* _previous;
    QToolButton* _next;
};
