/*
 * Lays out the connection screen and binds it to its state object. Presses on the selectors and
 * buttons call the state, its change signal calls rebuild, and rebuild copies the current values
 * back into the widgets. Opening pages and showing an update error are given to the state as
 * hooks, set before it starts. The first time the screen is shown, it also schedules the account
 * page to be built ahead.
 */
#include "pages/connect_screen.h"

#include "pages/calendar_screen.h"
#include "pages/new_user_page.h"
#include "platform/async.h"
#include "shell/app_connect_screen_services.h"
#include "shell/app_workspace_services.h"
#include "shell/connect_screen_state.h"
#include "widgets/compact_selector.h"
#include "widgets/mascot_view.h"
#include "widgets/navigation_stack.h"
#include "widgets/snack_bar.h"
#include "widgets/status_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// How long after the screen first shows the account page is built ahead.
constexpr int kNewUserPageAheadMs = 300;

// The switch has no default, so a compiler can warn when a new icon is left out; the return after
// it serves only values outside the enumeration.
ShellIcon shellIconOf(ButtonIcon icon) {
    switch (icon) {
    case ButtonIcon::personAdd:
        return ShellIcon::personAdd;
    case ButtonIcon::globe:
        return ShellIcon::globe;
    case ButtonIcon::systemUpdate:
        return ShellIcon::systemUpdate;
    case ButtonIcon::downloading:
        return ShellIcon::downloading;
    }
    return ShellIcon::globe;
}

QColor colourOf(ButtonColour colour) {
    switch (colour) {
    case ButtonColour::white:
        return Qt::white;
    case ButtonColour::yellow:
        return QColor(0xff, 0xd6, 0x00);
    case ButtonColour::red:
        return QColor(0xf4, 0x43, 0x36);
    case ButtonColour::green:
        return QColor(0x4c, 0xaf, 0x50);
    case ButtonColour::orange:
        return QColor(0xff, 0x98, 0x00);
    case ButtonColour::lightGreen:
        return QColor(0x8b, 0xc3, 0x4a);
    }
    return Qt::white;
}

void applyLook(StatusButton* button, const ButtonLook& look) {
    button->setLook(look.label, shellIconOf(look.icon), colourOf(look.colour), look.enabled);
}

// Pushes the calendar page and completes once it has left the stack.
QCoro::Task<> pushCalendarPage(double latitude, double longitude, double altitude) {
    // Without a stack the task completes at once, and the caller goes on as if the page had
    // already closed.
    NavigationStack* stack = NavigationStack::instance();
    if (!stack) co_return;
    // The page shows the telescope's sunsets on its clock once the telescope gives its site.
    auto* page = new CalendarScreen(latitude, longitude, altitude, {}, std::make_shared<AppWorkspaceServices>());
    // The wait ends when the page object is destroyed; covering it with another page does not end
    // it. The signal is connected before the push, so it cannot be missed.
    Completion<std::monostate> popped;
    QObject::connect(page, &QObject::destroyed, [popped]() mutable { popped.complete({}); });
    stack->push(page);
    co_await popped.wait(-1);
}

} // namespace

// Null services are replaced by the application's own. The initialiser list passes _column as the
// parent of the other widgets, so _column must be declared before them.
ConnectScreen::ConnectScreen(double latitude, double longitude, double altitude,
                             std::shared_ptr<ConnectScreenServices> services, QWidget* parent)
    : QWidget(parent),
      _state(new ConnectScreenState(latitude, longitude, altitude,
                                    services ? std::move(services) : std::make_shared<AppConnectScreenServices>(),
                                    this)),
      _column(new QWidget(this)),
      _mascot(new MascotView(_column)),
      _motto(new MottoView(_column)),
      _server(new CompactSelector(
          QStringLiteral("Server"), [this] { _state->selectPreviousServer(); }, [this] { _state->selectNextServer(); }, _column)),
      _user(new CompactSelector(
          QStringLiteral("Username"), [this] { _state->selectPreviousUsername(); }, [this] { _state->selectNextUsername(); },
          _column)),
      _status(new StatusButton(_column)),
      _problem(new QLabel(_column)),
      _update(new StatusButton(_column)) {
    setObjectName(QStringLiteral("connectScreen"));
    _server->setObjectName(QStringLiteral("serverSelector"));
    _server->previousButton()->setObjectName(QStringLiteral("serverPrevious"));
    _server->nextButton()->setObjectName(QStringLiteral("serverNext"));
    _user->setObjectName(QStringLiteral("userSelector"));
    _user->previousButton()->setObjectName(QStringLiteral("userPrevious"));
    _user->nextButton()->setObjectName(QStringLiteral("userNext"));
    _status->setObjectName(QStringLiteral("connectButton"));
    _update->setObjectName(QStringLiteral("updateButton"));
    auto* layout = new QVBoxLayout(_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    _mascot->setFixedHeight(160);
    layout->addWidget(_mascot);
    layout->addWidget(_motto);
    layout->addSpacing(16);
    layout->addWidget(_server);
    layout->addWidget(_user);
    layout->addSpacing(8);
    layout->addWidget(_status);
    _problem->setObjectName(QStringLiteral("connectProblem"));
    _problem->setWordWrap(true);
    _problem->setAlignment(Qt::AlignCenter);
    _problem->setStyleSheet(QStringLiteral("color: #f44336;"));
    layout->addWidget(_problem);
    layout->addWidget(_update);
    // Takes up the spare height, so the widgets stay together at the top of the column.
    layout->addStretch();

    connect(_status, &StatusButton::clicked, this, [this] { _state->connectPressed(); });
    connect(_update, &StatusButton::clicked, this, [this] { _state->updatePressed(); });
    // The hooks are set and the change signal is connected before start, so whatever the state
    // does while starting finds both in place. The rebuild just before start gives the widgets
    // their first values.
    ConnectScreenState::Hooks hooks;
    hooks.pushCalendar = pushCalendarPage;
    hooks.openNewUserPage = openNewUserPage;
    hooks.showUpdateError = [](const QString& message) { SnackBar::show(message, QColor(0x8b, 0x00, 0x00)); };
    _state->setHooks(std::move(hooks));
    connect(_state, &ConnectScreenState::changed, this, &ConnectScreen::rebuild);
    rebuild();
    _state->start();
}

ConnectScreen::~ConnectScreen() = default;

void ConnectScreen::rebuild() {
    // May be null; the test below then shows the server as not reachable instead of reading
    // through a null pointer.
    const ServerEntryPtr selected = _state->selectedEntry();
    _mascot->setMascot(_state->selectedMascot());
    _motto->setMotto(_state->selectedMotto());
    _server->setValue(_state->selectedServerName(),
                      CompactSelector::ServerMarks{selected && _state->isReachable(*selected), _state->masterActive()});
    _user->setValue(_state->selectedUsernameOption());
    applyLook(_status, _state->statusButton());
    _problem->setText(_state->signInProblem());
    // A hidden label takes no room in the layout, so without a problem the update button moves up.
    _problem->setVisible(!_state->signInProblem().isEmpty());
    _update->setVisible(_state->hasAppUpdate());
    // Set even while the button is hidden, so its look is already right when it appears.
    applyLook(_update, _state->updateButton());
}

void ConnectScreen::resizeEvent(QResizeEvent*) { layoutColumn(); }

// Focus moves only when no child holds it or its holder is hidden, so a selector that the user had
// reached keeps it.
void ConnectScreen::showEvent(QShowEvent*) {
    // The main button has the keyboard whenever the screen comes up, at start and back from a page
    // above it, so Enter presses it.
    if (!focusWidget() || !focusWidget()->isVisible()) _status->setFocus(Qt::OtherFocusReason);
    // exchange sets the flag and returns its old value: false on the first show, true on later
    // ones, so the timer is started once. With this as its context, the timer does not fire if the
    // screen is destroyed first.
    if (std::exchange(_shown, true)) return;
    // The account page is built while the user reads this screen, a part per turn, after the
    // turns of the first frame and of the services that start behind it.
    QTimer::singleShot(kNewUserPageAheadMs, this, [] { prepareNewUserPage(); });
}

// Qt hands a key to this parent when the focused child has ignored it.
void ConnectScreen::keyPressEvent(QKeyEvent* event) {
    // Enter presses the main button from anywhere on the screen, as on the other pages.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is accepted even while the button is disabled, so it does not travel on to a
        // widget further up.
        if (_status->isEnabled()) _status->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConnectScreen::layoutColumn() {
    // Above 600 px the column takes half the width and is centred: 1000 gives 500 at x = 250. A
    // narrower screen is used in full. The top eighth stays free, so at a height of 800 the column
    // starts at 100 and is 700 high, ending at the bottom edge.
    const int columnWidth = width() > 600 ? width() / 2 : width();
    _column->setGeometry((width() - columnWidth) / 2, height() / 8, columnWidth, height() - height() / 8);
}
