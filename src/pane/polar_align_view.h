#pragma once

#include "pointing/polar_align_model.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

// The polar-alignment panel over PolarAlignModel: the status line, the axis error beside the
// points and the site, and Measure, Adjust and Reset.
class PolarAlignView : public QWidget {
    Q_OBJECT
public:
    explicit PolarAlignView(std::shared_ptr<PointingDevice> device, QWidget* parent = nullptr);
    ~PolarAlignView() override;

    PolarAlignModel& model() const { return *_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    std::unique_ptr<PolarAlignModel> _model;
    QVBoxLayout* _root;
    bool _hintShown = false;
};
