#pragma once

#include "planner/events_panel_model.h"
#include "platform/page_storage.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class StripScrollArea;
class DatasetView;

// Paints one of the event finder's glyphs into a square.
void paintEventsGlyph(QPainter& painter, EventsGlyph glyph, const QRectF& square, const QColor& colour);

// The event finder's round 40 × 40 button: a framed glyph, yellow when selected.
class EventsBorderedIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit EventsBorderedIconButton(const EventsPanelButton& button, QWidget* parent = nullptr);
    const EventsPanelButton& button() const { return _button; }
    void setButton(const EventsPanelButton& button);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EventsPanelButton _button;
};

// The start/stop control: a 48-pixel glyph in a framed box.
class EventsStartStopButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit EventsStartStopButton(QWidget* parent = nullptr);
    void setState(EventsGlyph glyph, bool active);
    EventsGlyph glyph() const { return _glyph; }
    bool isActive() const { return _active; }
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EventsGlyph _glyph = EventsGlyph::playArrow;
    bool _active = false;
};

// The "Event Finder" panel of the camera pane: the mode buttons, start/stop and the search's
// status, or in their place the sunset moon-phase table or the moon alarm settings.
class EventsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    // The button row's offset is kept in storage (the pane's) under EventsPanelModel::kScrollKey,
    // across rebuilds and reopenings.
    EventsView(EventsPanelInputs inputs, std::shared_ptr<PageStorage> storage, QWidget* parent = nullptr);

    // The pane's new values; the toggles and the row's scroll position stay.
    void setInputs(EventsPanelInputs inputs);

    // What the alarm button shows in place of the moon alarm view (tests).
    static void setMoonAlarmViewFactory(std::function<QWidget*(QWidget* parent)> factory);

    const EventsPanelModel& model() const { return _model; }
    QString statusText() const;
    EventsStartStopButton* startStopButton() const { return _startStop; }
    QList<EventsBorderedIconButton*> rowButtons() const { return _buttons; }
    StripScrollArea* buttonRow() const { return _row; }
    DatasetView* datasetView() const { return _dataset; }
    QWidget* moonAlarmView() const { return _moonAlarm; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void tapButton(int index);

    EventsPanelModel _model;
    QWidget* _finder = nullptr;
    QStackedWidget* _upper = nullptr;
    QWidget* _startArea = nullptr;
    EventsStartStopButton* _startStop = nullptr;
    QLabel* _status = nullptr;
    StripScrollArea* _row = nullptr;
    QList<EventsBorderedIconButton*> _buttons;
    DatasetView* _dataset = nullptr;
    QWidget* _moonAlarm = nullptr;
};
