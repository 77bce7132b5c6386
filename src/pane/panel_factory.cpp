#include "pane/panel_factory.h"

#include "widgets/placeholder_title.h"
#include "widgets/profile_view.h"

PlaceholderPanel::PlaceholderPanel(PanelAreaContent content, QWidget* parent) : QWidget(parent), _content(content) {
    setObjectName(panelViewName(content));
}

void PlaceholderPanel::paintEvent(QPaintEvent*) {
    paintPlaceholderTitle(this, panelViewName(_content), QColor(0x14, 0x14, 0x18));
}

QWidget* PanelFactory::create(PanelAreaContent content, CameraPaneController&, QWidget* parent) const {
    switch (content) {
    case PanelAreaContent::profile: {
        auto* profile = new ProfileView(parent);
        profile->setObjectName(panelViewName(content));
        return profile;
    }
    default:
        return new PlaceholderPanel(content, parent);
    }
}
