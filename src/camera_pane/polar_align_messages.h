#pragma once

#include "platform/display_snack_bar.h"
#include "pointing/polar_align_model.h"

#include <QObject>

// The polar-align panel's hints in words on the status line; the last one goes when the panel closes.
class PolarAlignMessages : public QObject {
    Q_OBJECT
public:
    explicit PolarAlignMessages(PolarAlignModel& model, QObject* parent = nullptr);

private:
    void show(const PolarAlignNotice& notice);

    PanelStatusLine _line;
};
