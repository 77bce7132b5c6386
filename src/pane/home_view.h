#pragma once

#include "platform/page_storage.h"
#include "pointing/home_sync_model.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class PointingList;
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
    // The constellation list on screen brought up to date in place, when it shows the same
    // constellations under the same title: only the rows whose figures changed are redrawn, so its
    // scroll position and current row stay. False when it has to be built anew.
    bool refreshConstellationList();
    // The texts of the constellation list's rows: side label, name and hour angle.
    QList<QStringList> constellationRows() const;
    void buildConstellationDetail();

    std::unique_ptr<HomeSyncModel> _model;
    std::shared_ptr<PageStorage> _storage;
    QVBoxLayout* _root;
    // The constellation list on screen, its title and its rows' texts.
    QPointer<PointingList> _constellationList;
    QString _constellationTitle;
    QList<QStringList> _constellationRows;
};
