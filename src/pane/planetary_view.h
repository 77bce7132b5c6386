#pragma once

#include "planner/planetary_finder_model.h"
#include "platform/page_storage.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

class QLabel;
class StripScrollArea;

// The planet drawn in its box: a disc sized by the planet's factor of the box's half width, and
// Saturn's three rings under it.
void paintPlanet(QPainter& painter, const QRectF& box, const QString& name);

// One planet of the row: a 40 x 40 circle outlined yellow while selected.
class PlanetaryBorderedIconButton : public QAbstractButton {
    Q_OBJECT
public:
    PlanetaryBorderedIconButton(QString label, QWidget* parent = nullptr);
    const QString& label() const { return _label; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    bool _selected = false;
};

// The start/stop button: a play or stop symbol in a rounded outlined square.
class PlanetaryStartStopButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlanetaryStartStopButton(QWidget* parent = nullptr);
    void setLook(bool tracking, bool planetSelected);
    bool showsStop() const { return _tracking; }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _tracking = false;
    bool _planetSelected = false;
};

// The planetary finder panel of the camera pane, over PlanetaryFinderModel.
class PlanetaryView : public QWidget {
    Q_OBJECT
public:
    // The planet row's sideways offset is kept in storage (the pane's) across rebuilds and
    // reopenings.
    PlanetaryView(PlanetaryFinderInputs inputs, PlanetaryFinderGuards guards, std::shared_ptr<PageStorage> storage,
                  QWidget* parent = nullptr);
    ~PlanetaryView() override;

    PlanetaryFinderModel& model() const { return *_model; }
    // The pane rebuilt with new inputs.
    void setInputs(PlanetaryFinderInputs inputs) { _model->update(std::move(inputs)); }

    PlanetaryStartStopButton* startStopButton() const { return _startStop; }
    QLabel* statusLabel() const { return _status; }
    PlanetaryBorderedIconButton* planetButton(const QString& name) const;
    StripScrollArea* planetRow() const { return _row; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();

    std::unique_ptr<PlanetaryFinderModel> _model;
    PlanetaryStartStopButton* _startStop;
    QLabel* _status;
    StripScrollArea* _row;
    QList<PlanetaryBorderedIconButton*> _buttons;
};
