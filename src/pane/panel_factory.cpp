#include "pane/panel_factory.h"

#include "widgets/placeholder_title.h"

PlaceholderPanel::PlaceholderPanel(PanelAreaContent content, QWidget* parent) : QWidget(parent), _content(content) {
    setObjectName(panelViewName(content));
}

void PlaceholderPanel::paintEvent(QPaintEvent*) {
    paintPlaceholderTitle(this, panelViewName(_content), QColor(0x14, 0x14, 0x18));
}

QWidget* PanelFactory::create(PanelAreaContent content, CameraPaneController&, QWidget* parent) const {
    return new PlaceholderPanel(content, parent);
}
