#pragma once

#include "camera_pane/camera_pane_panels.h"

#include <QWidget>

class CameraPaneController;

// Builds what the panel area shows for a content. Panels whose issues have not landed stand as a
// titled placeholder under their own view name, so the area's switching is the real one.
class PanelFactory {
public:
    virtual ~PanelFactory() = default;
    virtual QWidget* create(PanelAreaContent content, CameraPaneController& pane, QWidget* parent) const;
};

// A panel that is not built yet: its view name in the middle of the panel area.
class PlaceholderPanel : public QWidget {
    Q_OBJECT
public:
    PlaceholderPanel(PanelAreaContent content, QWidget* parent);
    PanelAreaContent content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelAreaContent _content;
};
