#pragma once

#include "platform/page_storage.h"
#include "pointing/home_sync_model.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

// The home panel over HomeSyncModel: eight screens in one 220 px box. It draws the model and
// hands every tap to it.
class HomeView : public QWidget {
    Q_OBJECT
public:
    // The lists keep their scroll offsets in storage, the pane's.
    HomeView(std::shared_ptr<PointingDevice> device, HomeSyncCallbacks callbacks, HomeSyncInputs inputs,
             std::shared_ptr<PageStorage> storage, QWidget* parent = nullptr,
             HomeSyncStarSource stars = HomeSyncStarSource::catalogue());
    ~HomeView() override;

    HomeSyncModel& model() const { return *_model; }
    void setInputs(HomeSyncInputs inputs) { _model->setInputs(std::move(inputs)); }

private:
    void rebuild();
    QWidget* header(const QString& title, bool withSync, bool syncHighlighted, const QString& tooltip,
                    std::function<void()> onSync);
    void buildSelection();
    void buildChooser(const QString& text, const QString& firstLabel, bool firstActive, std::function<void()> first,
                      const QString& secondLabel, bool secondActive, std::function<void()> second);
    void buildPlateSolve();
    void buildSolarList();
    void buildSolarDetail();
    void buildConstellationList();
    void buildConstellationDetail();

    std::unique_ptr<HomeSyncModel> _model;
    std::shared_ptr<PageStorage> _storage;
    QVBoxLayout* _root;
};
