#include "main/first_page.h"

#include <QWidget>

// The welcome screen takes this place once the connection flow exists; until then an empty page.
QWidget* createFirstPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    return page;
}
