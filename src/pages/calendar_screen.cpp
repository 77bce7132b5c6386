/*
 * Computes sunset rows for the coordinates passed in, shows them in a table above one button, and
 * pushes the next page when the button is pressed. When services are given, a coroutine started by
 * the constructor waits for the telescope's site and replaces the rows if one arrives. The stored
 * coordinates stay those of the constructor, so the next page receives them even after the table
 * has changed to the telescope's site.
 */
#include "pages/calendar_screen.h"

#include "pages/initialization_screen.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "shell/remote_telescope_site.h"
#include "widgets/gradient_button.h"
#include "widgets/navigation_stack.h"
#include "widgets/sunset_table_view.h"

#include <QPainter>

// The table is built from _items, so _items must stay declared before _table.
CalendarScreen::CalendarScreen(double latitude, double longitude, double altitude, NextPage next,
                               std::shared_ptr<WorkspaceServices> services, QWidget* parent)
    : QWidget(parent), _latitude(latitude), _longitude(longitude), _altitude(altitude), _next(std::move(next)),
      _items(sunsetMoonPhaseRows(SunsetTableKind::calendar, DateTime::now(), latitude, longitude)),
      _table(new SunsetTableView(_items, this)), _continue(new GradientButton([this] { openWorkspace(); }, QStringLiteral("Continue"), {}, std::nullopt, this)) {
    setObjectName(QStringLiteral("calendarScreen"));
    _continue->setObjectName(QStringLiteral("calendarContinue"));
    // The page's one action takes the keyboard from the start, so Enter continues.
    setFocusProxy(_continue);
    _continue->setFocus();
    layoutColumn();
    if (services) followTelescopeSite(std::move(services));
}

QCoro::Task<> CalendarScreen::followTelescopeSite(std::shared_ptr<WorkspaceServices> services) {
    // The wait below can outlast the page, so the guard is taken before it and checked before a
    // member is touched.
    AliveGuard alive(this);
    std::optional<ObserverSite> site;
    try {
        site = co_await adoptRemoteTelescopeSite(services);
    } catch (const std::exception& error) {
        // A failure is only logged: site stays empty, and the rows computed by the constructor
        // remain.
        addDebugMessage(QStringLiteral("Calendar: the telescope's site is unknown: ") + exceptionText(error));
    }
    if (!alive || !site) co_return;
    _items = sunsetMoonPhaseRows(SunsetTableKind::calendar, DateTime::now(), site->latitude, site->longitude);
    _table->setRows(_items);
}

void CalendarScreen::openWorkspace() {
    NavigationStack* stack = NavigationStack::instance();
    if (!stack) return;
    stack->push(_next ? _next(_latitude, _longitude, _altitude)
                      : new InitializationScreen(_latitude, _longitude, _altitude));
}

void CalendarScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

void CalendarScreen::resizeEvent(QResizeEvent*) {
    layoutColumn();
}

void CalendarScreen::layoutColumn() {
    const int columnWidth = width() > 600 ? width() / 2 : width() * 9 / 10;
    const int left = (width() - columnWidth) / 2;
    // The table, a 16 px gap and the 42 px button are centred as one block: at a height of 800 the
    // table gets 400 and top is (800 - 400 - 16 - 42) / 2 = 171. On a very low page top stops at
    // 0.
    const int tableHeight = height() / 2;
    const int top = std::max(0, (height() - tableHeight - 16 - 42) / 2);
    _table->setGeometry(left, top, columnWidth, tableHeight);
    _continue->setGeometry(left, top + tableHeight + 16, columnWidth, 42);
}
