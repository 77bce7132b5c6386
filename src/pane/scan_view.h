#pragma once

#include "pointing/scan_model.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

// The scan panel over ScanModel: a header with the status line, the mount or target beside the
// last solution, and Scan, Sync and Center.
class ScanView : public QWidget {
    Q_OBJECT
public:
    explicit ScanView(std::shared_ptr<PointingDevice> device, QWidget* parent = nullptr);
    ~ScanView() override;

    ScanModel& model() const { return *_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    std::unique_ptr<ScanModel> _model;
    QVBoxLayout* _root;
    bool _hintShown = false;
};
