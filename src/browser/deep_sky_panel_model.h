#pragma once

#include "browser/catalogue_list_model.h"
#include "browser/object_panel_guards.h"
#include "models/tracked_object.h"
#include "platform/change_notifier.h"

#include <QString>

#include <functional>
#include <optional>

class Timer;

// The deep-sky panel without its window: the open catalogue (0 to 17), the chosen record rebuilt
// from the pane's values at every rebuild, the panel's short waiting state between two catalogues,
// and start and stop through the pane's callbacks.
class DeepSkyPanelModel : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kCatalogueCount = 18;
    static constexpr int kLoadingMs = 500;

    struct Inputs {
        bool isTracking = false;
        std::optional<QString> dsoName;
        std::optional<double> dsoRA, dsoDec;
        std::optional<QString> dsoType;
        std::optional<double> dsoSize;
    };
    struct Selection {
        std::optional<QString> dsoName;
        std::optional<double> dsoRA, dsoDec;
        std::optional<QString> dsoType;
        std::optional<double> dsoSize;
    };
    struct Callbacks {
        std::function<void(TrackedObject, const Selection&)> onObjectSelected;
        std::function<void()> onTrackingStarted;
        std::function<void()> onTrackingStopped;
        // The pane's start or end of deep-sky tracking; true when the pane accepted it.
        std::function<bool(bool active, std::optional<QString> name, std::optional<double> ra,
                           std::optional<double> dec)>
            onTrackingChanged;
    };

    DeepSkyPanelModel(Inputs inputs, Callbacks callbacks, ObjectPanelGuards guards, QObject* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return _inputs; }

    bool isDSOActive() const { return _isDSOActive; }
    int selectedCatalogIndex() const { return _selectedCatalogIndex; }
    const DeepSkyRecord& selectedObject() const { return _selectedObject; }
    bool isLoading() const { return _isLoading; }

    void onCatalogueButtonPressed(int index);
    // A list's end of load.
    void stopLoading();
    // A list's tap: the record, or null for none. Applied after the current frame.
    void handleObjectSelected(DeepSkyRecord record);
    void handleStartStop();

    QString catalogName() const;
    // "Messier: M31: Tracking"
    QString headerText() const;
    // What the content shows when it is no list: the prompt, or the waiting text.
    std::optional<QString> contentText() const;
    // The list the content shows: its kind and catalogue; none without one.
    std::optional<std::pair<CatalogueListKind, std::optional<DsoCatalogue>>> openList() const;
    // The selected record when it belongs to the open list, else null.
    DeepSkyRecord selectedForOpenList() const;

    static std::optional<DsoCatalogue> extraCatalogueForName(const QString& name);
    // The catalogue of a button 6 to 17, and the button of a catalogue.
    static std::optional<DsoCatalogue> extraCatalogueAt(int index);
    static int indexOfExtraCatalogue(DsoCatalogue catalogue);
    // The buttons' texts: a symbol for the first six, a short label for the others.
    static QString buttonLabel(int index);
    static QString plainName(int index);

private:
    void determineCatalogAndCreateObject();
    void applySelection(DeepSkyRecord record);
    // False when a guard refused.
    bool stopTrackingForSwitch();

    Inputs _inputs;
    Callbacks _callbacks;
    ObjectPanelGuards _guards;
    bool _isDSOActive = false;
    int _selectedCatalogIndex = -1;
    DeepSkyRecord _selectedObject;
    bool _isLoading = false;
    Timer* _loadingTimer;
};
