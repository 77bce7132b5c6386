#pragma once

#include "camera_pane/camera_pane_controller.h"
#include "pane/script_view_parts.h"
#include "pointing/script_panel_rules.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class FilterSequenceController;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ScriptBarButton;
class ScriptJobRow;
class ScriptLiveStepRow;
class ScriptLineText;
class ScriptRoundBox;
class ScriptRunningJobBox;
class ScriptSequenceController;
class ScriptStepStrip;
class ScriptTopBar;
class ChangeNotifier;
class VantrelState;

// The script panel: the telescope's stored scripts and the running one, or the editor of one
// script. Everything it shows comes from the script controller (the device's script state
// included), the filter queue, the signed-in account and the intervalometer's programme; it
// rebuilds whenever one of them or the device state changes, and keeps nothing of its own but the
// walking highlight of its step rows.
class ScriptView : public QWidget {
    Q_OBJECT
public:
    ScriptView(ScriptSequenceController& controller, FilterSequenceController& filters, VantrelState* deviceState,
               PaneScriptPanelInputs inputs, QWidget* parent = nullptr);

    // The intervalometer's programme and the site as the pane has them now.
    void setInputs(PaneScriptPanelInputs inputs);

    ScriptPanelScreen screen() const { return _screen; }
    QString titleText() const;
    ScriptBarButton* backButton() const;
    ScriptBarButton* addButton() const { return _add; }
    ScriptBarButton* saveButton() const { return _save; }

    // The list screen.
    QList<ScriptJobRow*> jobRows() const;
    ScriptRunningJobBox* runningBox() const;
    // The stop button on show, if any.
    ScriptBarButton* stopButton() const;
    bool showsNoUpcoming() const;
    ScriptLiveStepRow* previewRow() const { return _previewRow; }

    // The editor screen.
    ScriptRoundBox* whenBox() const { return _when; }
    ScriptRoundBox* targetBox() const { return _target; }
    QString positionText() const;
    QStringList filterBadgeLabels() const;
    QString exposeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void rebuildList();
    void rebuildEditor();
    void rebuildFilters();
    QString accountName() const;
    ScriptStopFacts stopFacts() const;

    QCoro::Task<> stop();
    QCoro::Task<> save();
    QCoro::Task<> remove();
    QCoro::Task<> pickWhen();
    QCoro::Task<> pickTarget();

    ScriptSequenceController& _controller;
    FilterSequenceController& _filters;
    PaneScriptPanelInputs _inputs;
    ScriptPanelScreen _screen = ScriptPanelScreen::list;

    ScriptTopBar* _bar;
    ScriptBarButton* _add;
    ScriptBarButton* _save;
    ScriptBarButton* _delete;
    QStackedWidget* _pages;

    // List screen: the jobs (rebuilt only when what they show changes), or the empty text with its
    // walking preview, which lives as long as the panel so its highlight keeps walking.
    QScrollArea* _listScroll;
    QWidget* _listBody;
    QVBoxLayout* _listColumn;
    QWidget* _empty;
    ScriptLiveStepRow* _previewRow;
    QList<ScriptJobRow::Content> _shownRows;
    int _shownRunningRow = -2; // the row in the running box, -1 for the box alone, -2 for none
    int _shownStep = -1;
    bool _shownMayStop = false;

    // Editor screen.
    ScriptRoundBox* _when;
    ScriptRoundBox* _target;
    ScriptLineText* _position;
    QWidget* _filterRow;
    QLabel* _filtersNone;
    QStringList _shownFilters;
    QWidget* _exposeBadgeHost;
    ScriptLineText* _expose;
    ScriptStepStrip* _strip;
};
