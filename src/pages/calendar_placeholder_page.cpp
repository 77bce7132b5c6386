/*
 * Shows the site's latitude, longitude and altitude, centred between two equal stretches, above a
 * button that takes the page off the navigation stack.
 */
#include "pages/calendar_placeholder_page.h"

#include "platform/formats.h"
#include "widgets/navigation_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CalendarPlaceholderPage::CalendarPlaceholderPage(double latitude, double longitude, double altitude, QWidget* parent)
    : QWidget(parent),
      _latitude(latitude),
      _longitude(longitude),
      _altitude(altitude),
      _continue(new QPushButton(QStringLiteral("Continue"), this)) {
    setObjectName(QStringLiteral("calendarPlaceholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* site = new QLabel(QStringLiteral("lat %1, lon %2, alt %3 m")
                                .arg(formatShortestDouble(latitude), formatShortestDouble(longitude),
                                     toFixed(altitude, 1)),
                            this);
    site->setTextFormat(Qt::PlainText);
    site->setAlignment(Qt::AlignCenter);
    layout->addWidget(site);
    layout->addWidget(_continue, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(_continue, &QPushButton::clicked, this, [this] {
        // A pop removes whatever is on top, so the page first checks that it is the top itself; a
        // click while another page lies above it, or without a stack, does nothing.
        if (NavigationStack* stack = NavigationStack::instance(); stack && stack->top() == this) stack->pop();
    });
}
