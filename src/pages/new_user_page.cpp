/*
 * Shows a form that creates an account or signs in to one, and lets a coroutine wait for the
 * outcome. Typed text goes straight into the model's strings, the buttons call the model, and each
 * change the model reports runs refresh, which sets the widgets again from its state. When the
 * model reports done, the page emits closedWith, which openNewUserPage turns into its result.
 * prepareNewUserPage and openNewUserPage share one slot that holds at most one page built ahead.
 */
#include "pages/new_user_page.h"

#include "accounts/new_user_page_model.h"
#include "accounts/signing_key.h"
#include "platform/async.h"
#include "widgets/account_dialogs.h"
#include "widgets/account_view_parts.h"
#include "widgets/gradient_button.h"
#include "widgets/navigation_stack.h"

#include <QAction>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// The column is created before the labels and buttons that take it as parent. It sits in no layout
// of the page, so layoutColumn places it by hand.
NewUserPage::NewUserPage(QWidget* parent)
    : QWidget(parent), _model(std::make_shared<NewUserPageModel>()), _column(new QWidget(this)),
      _heading(account_views::label({}, _column)), _error(account_views::label({}, _column)), _main(new GradientButton(_column)),
      _switch(new QPushButton(_column)) {
    setObjectName(QStringLiteral("newUserPage"));
    _main->setObjectName(QStringLiteral("newUserSubmit"));
    _switch->setObjectName(QStringLiteral("newUserSwitch"));
    auto* layout = new QVBoxLayout(_column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(_column);
    icon->setFixedHeight(56);
    icon->setPixmap([] {
        QPixmap pixmap(56, 56);
        // A new QPixmap has undefined contents, so it is cleared before the icon is painted on it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintShellIcon(painter, ShellIcon::personAdd, QRectF(0, 0, 56, 56), Qt::white);
        return pixmap;
    }());
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QFont big = _heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    _heading->setFont(big);
    _heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(_heading);
    auto* note = account_views::label(NewUserPageModel::note(), _column);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addWidget(compactField(QStringLiteral("Username"), &_model->username));
    // What the server accepts, per field; every field takes one line without control characters.
    const QHash<QString, int> limits{{QStringLiteral("Username"), account_views::kUsernameMaxLength},
                                     {QStringLiteral("Password"), account_views::kPasswordMaxLength},
                                     {QStringLiteral("Repeat"), account_views::kPasswordMaxLength},
                                     {QStringLiteral("Name"), account_views::kNameMaxLength},
                                     {QStringLiteral("Email"), account_views::kEmailMaxLength},
                                     {QStringLiteral("Phone"), account_views::kPhoneMaxLength},
                                     {QStringLiteral("City"), account_views::kCityMaxLength}};
    layout->addWidget(compactField(QStringLiteral("Password"), &_model->password, QStringLiteral("Required"), true));
    // The widgets gathered here are the ones refresh hides in sign-in mode. They join the layout
    // in the order they are appended, below the password and above the error.
    _createOnly << compactField(QStringLiteral("Repeat"), &_model->repeat, QStringLiteral("Required"), true);
    _createOnly << account_views::label(QStringLiteral("Optional, kept on this computer only"), _column);
    _createOnly << compactField(QStringLiteral("Name"), &_model->name, QStringLiteral("Optional"));
    _createOnly << compactField(QStringLiteral("Email"), &_model->email, QStringLiteral("Optional"));
    _createOnly << compactField(QStringLiteral("Phone"), &_model->phone, QStringLiteral("Optional"));
    _createOnly << compactField(QStringLiteral("City"), &_model->city, QStringLiteral("Optional"));
    for (QWidget* w : _createOnly) layout->addWidget(w);
    // field() finds each edit by object name, so a key in limits must equal a label given to
    // compactField; a key without a field would pass null on. The hash has no fixed order, which
    // is harmless because each entry touches only its own field.
    for (auto it = limits.begin(); it != limits.end(); ++it) account_views::singleLine(field(it.key()), it.value());
    _error->setStyleSheet(QStringLiteral("color: #f44336;"));
    layout->addWidget(_error);
    _main->setFixedHeight(42);
    layout->addWidget(_main);
    _switch->setFlat(true);
    layout->addWidget(_switch, 0, Qt::AlignHCenter);
    // Takes up the spare height, so the rows stay together at the top of the column.
    layout->addStretch();

    connect(_switch, &QPushButton::clicked, this, [this] { _model->switchMode(); });
    connect(_model.get(), &ChangeNotifier::changed, this, &NewUserPage::refresh);
    connect(_model.get(), &NewUserPageModel::done, this, [this](const QString& name) { Q_EMIT closedWith(name); });
    // The signal covers later changes only, so the first state is shown by a direct call.
    refresh();
}

NewUserPage::~NewUserPage() = default;

// Builds one bordered row and ties its edit to target, which must live as long as the page can be
// typed in; the callers pass strings of the model the page holds. The tie runs one way: textEdited
// fires for the user's typing but not for setText, so text set from code does not reach the model.
QWidget* NewUserPage::compactField(const QString& label, QString* target, const QString& hint, bool isPassword) {
    auto* row = new QFrame(_column);
    // The suffix keeps the names apart: the row is "CityRow" while its edit is "City", the name
    // field() looks up.
    row->setObjectName(label + QStringLiteral("Row"));
    row->setFrameShape(QFrame::StyledPanel);
    row->setFixedHeight(48);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    auto* name = account_views::label(label, row);
    name->setFixedWidth(70);
    layout->addWidget(name);
    auto* divider = new QFrame(row);
    divider->setFrameShape(QFrame::VLine);
    layout->addWidget(divider);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(label);
    edit->setPlaceholderText(hint);
    edit->setFrame(false);
    layout->addWidget(edit);
    // Signing in makes the device's key: its library is loaded off the event loop while the form is
    // filled in, not with the page, which the first screen makes whether or not anyone signs in.
    connect(edit, &QLineEdit::textEdited, this, [target](const QString& text) {
        *target = text;
        SigningKey::loadAhead();
    });
    // Enter in any field presses the main button, which is disabled while busy.
    connect(edit, &QLineEdit::returnPressed, _main, &QAbstractButton::click);
    if (isPassword) {
        // Every password edit is listed so that refresh switches them together: the eye button on
        // either one toggles the model's single obscure flag.
        _passwords << edit;
        addEyeButton(edit, [this] { _model->toggleObscure(); });
    }
    return row;
}

QLineEdit* NewUserPage::field(const QString& label) const {
    return _column->findChild<QLineEdit*>(label);
}

// Sets every changing part from the model without looking at what was shown before, so it can run
// at any time and any number of times.
void NewUserPage::refresh() {
    const NewUserPageModel& m = *_model;
    _heading->setText(m.heading());
    for (QWidget* w : _createOnly) w->setVisible(!m.signInMode());
    for (QLineEdit* edit : _passwords) edit->setEchoMode(m.obscure() ? QLineEdit::Password : QLineEdit::Normal);
    _error->setVisible(m.error().has_value());
    _error->setText(m.error().value_or(QString()));
    _main->setLabel(m.mainLabel());
    _main->setIcon(GradientButton::shellIcon(ShellIcon::personAdd));
    // An empty handler while busy keeps a click or Enter from starting a second request. The same
    // createNewUser call serves both modes.
    if (m.busy()) _main->setOnPressed({});
    else _main->setOnPressed([this] { _model->createNewUser(); });
    _switch->setText(m.switchLabel());
    _switch->setEnabled(!m.busy());
}

void NewUserPage::resizeEvent(QResizeEvent*) { layoutColumn(); }

// Above 600 pixels the column takes half the width, otherwise all but 20 pixels on each side: a
// width of 1000 gives 500 at x 250, a width of 400 gives 360 at x 20. A height of 800 puts the top
// at 120 and makes the column 660 high, ending 20 pixels above the bottom.
void NewUserPage::layoutColumn() {
    const int columnWidth = width() > 600 ? width() / 2 : width() - 40;
    _column->setGeometry((width() - columnWidth) / 2, height() / 8 + 20, columnWidth, height() - height() / 8 - 40);
}

namespace {

// A QPointer, so the slot reads as empty if the stack destroys the waiting page.
QPointer<NewUserPage>& preparedNewUserPage() {
    static QPointer<NewUserPage> page;
    return page;
}

} // namespace

void prepareNewUserPage() {
    NavigationStack* stack = NavigationStack::instance();
    if (!stack || preparedNewUserPage()) return;
    auto* page = new NewUserPage(stack);
    // An explicit hide keeps the page from appearing when its parent stack is shown.
    page->hide();
    preparedNewUserPage() = page;
    // With the page as context, the call is dropped if the page is destroyed before the next turn.
    QTimer::singleShot(0, page, [page] { page->ensurePolished(); });
}

QCoro::Task<std::optional<QString>> openNewUserPage() {
    NavigationStack* stack = NavigationStack::instance();
    if (!stack) co_return std::nullopt;
    // Taking the page empties the slot, so a later open cannot reuse it and the next prepare
    // builds another.
    NewUserPage* page = std::exchange(preparedNewUserPage(), nullptr);
    // A page waiting on a different stack is not used; a new one is built in its place.
    if (!page || page->parentWidget() != stack) page = new NewUserPage;
    Completion<std::optional<QString>> closed;
    // The name is completed before the pop, since popping can destroy the page and so run the
    // destroyed handler, which completes with none. The page is popped only while it is on top, so
    // a page above it is not removed by mistake.
    QObject::connect(page, &NewUserPage::closedWith, stack, [closed, page](const QString& name) mutable {
        closed.complete(name);
        if (NavigationStack* s = NavigationStack::instance(); s && s->top() == page) s->pop();
    });
    // Covers leaving without an account: the page's destruction ends the wait. Both handlers are
    // connected before the push, so neither ending can be missed.
    QObject::connect(page, &QObject::destroyed, [closed]() mutable { closed.complete(std::nullopt); });
    stack->push(page);
    const std::optional<std::optional<QString>> name = co_await closed.wait(-1);
    // The outer optional is empty when the wait brought no result, the inner one when the user
    // left; both come back as none.
    co_return name ? *name : std::nullopt;
}
