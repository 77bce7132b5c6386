#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPainter;
class ScriptStepHighlightCycle;
class StripScrollArea;

// The script panel's small parts. They show what they are given; only the step rows keep state:
// the walking highlight of their preview.

// The icons of the panel's buttons, drawn as lines so no font has to carry them.
enum class ScriptIcon { back, plus, save, remove, stop };
void paintScriptIcon(QPainter& p, ScriptIcon icon, const QRectF& square, const QColor& colour);

// One icon button in a small bordered box (60 x 30; the back button is narrower and unboxed).
class ScriptBarButton : public QAbstractButton {
    Q_OBJECT
public:
    ScriptBarButton(ScriptIcon icon, const QString& accessibleName, QWidget* parent);
    ScriptIcon icon() const { return _icon; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScriptIcon _icon;
    QColor _colour;
};

// One line of text cut with an ellipsis where it does not fit.
class ScriptLineText : public QWidget {
    Q_OBJECT
public:
    ScriptLineText(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    void setText(const QString& text);
    void setColour(const QColor& colour);
    void setBold(bool bold);
    QString text() const { return _text; }
    QColor colour() const { return _colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _colour;
    Qt::Alignment _alignment;
};

// The title bar: an optional back button, "Script : " and a status text, then the bar's buttons.
class ScriptTopBar : public QWidget {
    Q_OBJECT
public:
    explicit ScriptTopBar(QWidget* parent);
    ScriptBarButton* backButton() const { return _back; }
    // The bar's buttons sit at the right, in the order they are added.
    ScriptBarButton* addButton(ScriptIcon icon, const QString& accessibleName);
    void setStatus(const QString& status, const QColor& colour);
    QString titleText() const;

private:
    ScriptBarButton* _back;
    ScriptLineText* _title;
    QHBoxLayout* _buttons;
};

// A row of content centred when it fits the width and moved sideways (wheel, drag) when it does not.
class ScriptScrollableStrip : public QWidget {
    Q_OBJECT
public:
    explicit ScriptScrollableStrip(QWidget* content, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContent();
    StripScrollArea* _area;
};

// The nine stage labels, "Key" to "Park", separated by a dim "·", each lit or dim.
class ScriptStepLabels : public QWidget {
    Q_OBJECT
public:
    explicit ScriptStepLabels(QWidget* parent);
    void setLit(const QList<bool>& lit);
    QList<bool> lit() const { return _lit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<bool> _lit;
};

// The stage labels lit by the device's step code, with an optional stop button at the right; in
// preview the highlight walks over them instead.
class ScriptLiveStepRow : public QWidget {
    Q_OBJECT
public:
    ScriptLiveStepRow(int stepCode, bool preview, std::function<void()> onStop, QWidget* parent);
    QList<bool> litLabels() const;
    ScriptBarButton* stopButton() const { return _stop; }

private:
    void refresh();

    int _stepCode;
    bool _preview;
    std::function<void()> _onStop;
    ScriptStepHighlightCycle* _cycle;
    ScriptStepLabels* _labels;
    ScriptBarButton* _stop;
};

// The editor's strip of the nine stages, always in preview.
class ScriptStepStrip : public ScriptLiveStepRow {
    Q_OBJECT
public:
    explicit ScriptStepStrip(QWidget* parent) : ScriptLiveStepRow(0, true, {}, parent) {}
};

// A rounded, bordered box 28 px high with one line of text; a tap (or Space, Enter) works only
// while enabled; the text is dimmer when disabled or showing a placeholder.
class ScriptRoundBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScriptRoundBox(QWidget* parent);
    void setContent(const QString& text, bool placeholder, bool enabled);
    bool showsPlaceholder() const { return _placeholder; }
    QColor textColour() const;
    QSize sizeHint() const override { return {120, 28}; }
    QSize minimumSizeHint() const override { return {40, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _placeholder = false;
};

// A circular badge, 28 x 28, with one bold label.
class ScriptFilterBadge : public QWidget {
    Q_OBJECT
public:
    ScriptFilterBadge(const QString& label, QWidget* parent);
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
};

// One job of the list: its start, its target centred and its author; a tap opens it when allowed.
class ScriptJobRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Content {
        QString when;
        QString target;
        QString author; // "—" when none is recorded
        bool own = false;
        bool opens = false;  // the row reacts to a tap
        bool framed = true;  // drawn in its own thin-bordered box (not inside the running box)
        bool operator==(const Content&) const = default;
    };
    ScriptJobRow(Content content, QWidget* parent);
    const Content& content() const { return _content; }
    QColor textColour() const;
    QSize sizeHint() const override { return {240, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Content _content;
};

// The amber-bordered box of the running script: a row above its live step row.
class ScriptRunningJobBox : public QWidget {
    Q_OBJECT
public:
    ScriptRunningJobBox(QWidget* row, int stepCode, std::function<void()> onStop, QWidget* parent);
    ScriptLiveStepRow* stepRow() const { return _steps; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScriptLiveStepRow* _steps;
};
