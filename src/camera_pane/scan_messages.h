#pragma once

#include "platform/display_snack_bar.h"
#include "pointing/scan_model.h"

#include <QObject>

// The scan panel's notices in words on the status line; its start hint goes when the panel closes.
class ScanMessages : public QObject {
    Q_OBJECT
public:
    explicit ScanMessages(ScanModel& model, QObject* parent = nullptr);

private:
    void show(const ScanNotice& notice);

    PanelStatusLine _hint;
};
