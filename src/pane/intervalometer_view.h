#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class BorderedLabelButton;
class QAbstractButton;
class QLabel;
class QSpinBox;
class QStackedWidget;

// What the intervalometer panel reports to the pane; it sends nothing to the device itself.
struct IntervalometerCallbacks {
    std::function<void(bool active)> onActiveChanged;
    std::function<void(std::optional<QString> mode)> onModeChanged;
    std::function<void(int hours, int minutes, int seconds, int frames, int interval)> onBulbValues;
    std::function<void(int frames, int interval)> onTimelapseValues;
    std::function<void(const std::array<int, 12>& counts, int interval)> onAstroValues;
    // The device reports a running capture.
    std::function<bool()> captureActive;
};

// A row of labelled spin boxes whose values are stored under preference keys: loaded when first
// shown and reported, then saved and reported again at every change.
class RemoteValuesView : public QWidget {
    Q_OBJECT
public:
    struct Field {
        QString label;
        QString key;
        int defaultValue;
        int minimum;
        int maximum;
    };
    RemoteValuesView(QList<Field> fields, std::function<void(const QList<int>&)> report, QWidget* parent);

    QList<int> values() const;
    QSpinBox* spinBox(int index) const { return _boxes.value(index); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void changedAt(int index);

    QList<Field> _fields;
    QList<QSpinBox*> _boxes;
    std::function<void(const QList<int>&)> _report;
    bool _loaded = false;
};

// The bulb series: hours, minutes, seconds, frames, interval.
class RemoteBulb : public RemoteValuesView {
    Q_OBJECT
public:
    RemoteBulb(decltype(IntervalometerCallbacks::onBulbValues) report, QWidget* parent = nullptr);
};

// The time-lapse: frames, interval.
class RemoteTimelapse : public RemoteValuesView {
    Q_OBJECT
public:
    RemoteTimelapse(decltype(IntervalometerCallbacks::onTimelapseValues) report, QWidget* parent = nullptr);
};

// The astro ladder: frames for each of the twelve exposures, then the interval.
class RemoteAstro : public RemoteValuesView {
    Q_OBJECT
public:
    RemoteAstro(decltype(IntervalometerCallbacks::onAstroValues) report, QWidget* parent = nullptr);
};

// The intervalometer panel: the mode buttons "15", "30", "A", "B", "T", the on/off control, and
// the chosen mode's values.
class IntervalometerView : public QWidget {
    Q_OBJECT
public:
    static const QStringList& modes();

    IntervalometerView(IntervalometerCallbacks callbacks, bool active, std::optional<QString> mode,
                       QWidget* parent = nullptr);

    // The pane's flag and mode after a rebuild: the view follows them.
    void follow(bool active, std::optional<QString> mode);

    bool isOn() const { return _on; }
    const std::optional<QString>& highlightedMode() const { return _mode; }
    // "Intervalometer : Active" or "Intervalometer : Inactive".
    QString titleText() const;
    BorderedLabelButton* modeButton(const QString& mode) const;
    QAbstractButton* onOffButton() const { return _onOff; }
    // The sub-view shown for the mode, none for "15", "30" or no mode.
    QWidget* currentValuesView() const;
    RemoteBulb* bulbView() const { return _bulb; }
    RemoteAstro* astroView() const { return _astro; }

private:
    void selectMode(const QString& mode);
    void toggleOn();
    void refresh();

    IntervalometerCallbacks _callbacks;
    bool _on;
    std::optional<QString> _mode;
    QLabel* _title;
    QAbstractButton* _onOff;
    QList<BorderedLabelButton*> _modeButtons;
    QStackedWidget* _stack;
    QWidget* _empty;
    RemoteBulb* _bulb;
    RemoteTimelapse* _timelapse;
    RemoteAstro* _astro;
};
