#pragma once

#include "browser/deep_sky_panel_model.h"
#include "platform/page_storage.h"

#include <QAbstractButton>
#include <QFrame>

class CatalogueListView;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class StartStopButton;

// A circular 40 by 40 catalogue button of the deep-sky panel: its label, or its symbol, highlighted
// while its catalogue is open.
class BorderedIconButton : public QAbstractButton {
    Q_OBJECT
public:
    BorderedIconButton(int catalogueIndex, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _index;
    bool _selected = false;
};

// The camera pane's deep-sky panel: eighteen catalogue buttons on the left; on the right the
// header with the catalogue, the chosen object and the tracking state, the start/stop button, and
// the open catalogue's list.
class DSOView : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    // The lists keep their scroll offsets in storage, the pane's.
    DSOView(DeepSkyPanelModel::Inputs inputs, DeepSkyPanelModel::Callbacks callbacks, ObjectPanelGuards guards,
            std::shared_ptr<PageStorage> storage, QWidget* parent = nullptr);

    void setInputs(DeepSkyPanelModel::Inputs inputs);
    DeepSkyPanelModel& model() { return *_model; }
    BorderedIconButton& catalogueButton(int index) { return *_buttons.at(index); }
    StartStopButton& trackingButton() { return *_trackingButton; }
    QString headerText() const;
    // The open list, if one is shown.
    CatalogueListView* listView() const { return _list; }
    QString contentText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeColumn();

    DeepSkyPanelModel* _model;
    QScrollArea* _column;
    QList<BorderedIconButton*> _buttons;
    QLabel* _header;
    StartStopButton* _trackingButton;
    QWidget* _content;
    QVBoxLayout* _contentLayout;
    QProgressBar* _progress;
    QLabel* _contentText;
    std::shared_ptr<PageStorage> _storage;
    CatalogueListView* _list = nullptr;
    std::optional<std::pair<CatalogueListKind, std::optional<DsoCatalogue>>> _listShown;
};
