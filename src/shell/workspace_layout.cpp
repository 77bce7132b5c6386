/*
 * Turns a window size into a page arrangement, then into page widths, page order and titles.
 * pageLayoutFor picks the layout and the other functions take it as an argument, so pages and
 * titles match only when both get the same layout and camera side. Nothing is stored between
 * calls.
 */
#include "shell/workspace_layout.h"

#include "shell/product_texts.h"

#include <algorithm>

namespace WorkspaceLayout {

int pageCount(PageLayout layout) {
    // Relies on the order of the enumerators: singleSwipe is 0 and gives 1, triplePage is 2 and
    // gives 3.
    return int(layout) + 1;
}

PageLayout pageLayoutFor(const QSizeF& windowSize) {
    if (windowSize.height() < 640) return PageLayout::singleSwipe;
    if (windowSize.width() >= 1024) return PageLayout::triplePage;
    if (windowSize.width() >= 768) return PageLayout::doublePage;
    return PageLayout::singleSwipe;
}

double pageWidth(double windowHeight, double verticalInsets) {
    // A height of 1112 without insets leaves 1056 and gives 640; a window too low for the bars
    // gives 0, not a negative width.
    return std::max(0.0, (windowHeight - kTitleBarHeight - verticalInsets - kPageMargin) * 640.0 / 1056.0);
}

double frameWidth(PageLayout layout, double windowHeight, double verticalInsets) {
    return pageWidth(windowHeight, verticalInsets) * pageCount(layout);
}

QList<WorkspacePage> rowPages(PageLayout layout, bool cameraOnRight) {
    QList<WorkspacePage> pages;
    switch (layout) {
    case PageLayout::triplePage:
        pages = {WorkspacePage::cameraPane, WorkspacePage::enginePage, WorkspacePage::secondPage};
        break;
    case PageLayout::doublePage:
        pages = {WorkspacePage::cameraPane, WorkspacePage::enginePage};
        break;
    case PageLayout::singleSwipe:
        return {};
    }
    if (cameraOnRight) std::reverse(pages.begin(), pages.end());
    return pages;
}

QStringList rowTitles(PageLayout layout, bool cameraOnRight) {
    if (layout == PageLayout::singleSwipe) return {};
    const QString camera = QStringLiteral("Camera"), ephemeris = QStringLiteral("Ephemeris");
    QStringList titles{cameraOnRight ? ephemeris : camera};
    if (layout == PageLayout::triplePage) titles << ProductTexts::tagline();
    titles << (cameraOnRight ? camera : ephemeris);
    return titles;
}

QString tabName(int index) {
    return index == 0 ? QStringLiteral("Camera") : QStringLiteral("Ephemeris");
}

} // namespace WorkspaceLayout
