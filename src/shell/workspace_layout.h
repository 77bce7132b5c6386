#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

// How the workspace arranges the camera pane and the ephemeris pages for a window size: three
// pages side by side, two, or one page with two tabs. Window measures in logical pixels.
enum class PageLayout { singleSwipe, doublePage, triplePage };

// The pages of a side-by-side row.
enum class WorkspacePage { cameraPane, enginePage, secondPage };

namespace WorkspaceLayout {
constexpr double kTitleBarHeight = 24;
constexpr double kPageMargin = 32;

int pageCount(PageLayout layout);
// Height below 640: tabs; else width 1024 or more: three pages; 768 or more: two; else tabs.
PageLayout pageLayoutFor(const QSizeF& windowSize);
// Each page is as wide as 640/1056 of the height left under the title bar and the margin.
double pageWidth(double windowHeight, double verticalInsets);
double frameWidth(PageLayout layout, double windowHeight, double verticalInsets);
// The side-by-side pages from left to right; the camera pane on the right reverses them. The
// tabs layout has no row.
QList<WorkspacePage> rowPages(PageLayout layout, bool cameraOnRight);
// The titles over those pages, in the same order.
QStringList rowTitles(PageLayout layout, bool cameraOnRight);
// The name the tab layout's title bar shows for a tab index.
QString tabName(int index);
} // namespace WorkspaceLayout
