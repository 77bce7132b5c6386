#pragma once

#include "pointing/filter_sequence_controller.h"

#include <QWidget>

class BorderedLabelButton;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class VantrelState;

// The filter panel: the filter queue, the armed flag and the cycle mode of the pane's filter
// sequence. It keeps nothing of its own: every rebuild reads the controller and the device's
// capture flag, which locks it.
class FilterView : public QWidget {
    Q_OBJECT
public:
    FilterView(FilterSequenceController& controller, VantrelState* state, QWidget* parent = nullptr);

    BorderedLabelButton* slotButton(FilterSlot slot) const { return _slotButtons[int(slot)]; }
    QAbstractButton* armButton() const { return _arm; }
    QAbstractButton* exposureChip() const { return _exposure; }
    QString titleText() const;
    // The badges' labels in queue order, and which is highlighted (-1 for none).
    QStringList badgeLabels() const;
    int highlightedBadge() const;
    bool showsRunning() const;
    QString modeDescription() const;

private:
    void rebuild();
    bool captureActive() const;

    FilterSequenceController& _controller;
    VantrelState* _state;
    QList<BorderedLabelButton*> _slotButtons;
    QLabel* _title;
    QAbstractButton* _arm;
    QWidget* _badges;
    QHBoxLayout* _badgeRow;
    QLabel* _running;
    QAbstractButton* _session;
    QAbstractButton* _exposure;
    QLabel* _description;
    QList<QLabel*> _badgeLabels;
    int _highlighted = -1;
};
