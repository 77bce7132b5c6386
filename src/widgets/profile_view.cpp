/*
 * Shows the profile panel as a header over a body, both built from the state of ProfilePanelModel.
 * A change reported by the model runs rebuild(), which makes the header anew and then, through a
 * build method or a few labels, the body of the current page. Presses go the other way, into the
 * model or the page models it hands out, and the view follows with the next reported change. The
 * users list alone can outlive a rebuild; the _built fields record what the present body was made
 * from, to decide that.
 */
#include "widgets/profile_view.h"

#include "accounts/profile_details_model.h"
#include "device/vantrel_client.h"
#include "widgets/account_view_parts.h"
#include "widgets/users_sheet_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using namespace account_views;
using Page = ProfilePanelModel::Page;

namespace {
const QString kHint = QStringLiteral("color: #aaa; font-style: italic;");

// Null until the client is initialised, so callers test the result before they use it.
VantrelClient* processClient() { return VantrelClient::isInitialized() ? &VantrelClient::instance() : nullptr; }
} // namespace

ProfileView::ProfileView(QWidget* parent, ProfilePanelModel::ClientSource client)
    : QWidget(parent), _model(new ProfilePanelModel(this, std::move(client))), _header(new QVBoxLayout),
      _body(nullptr) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(_header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    // No scroll area of its own: the panel area it is shown in scrolls it, wheel, bar and the
    // keyboard's focus alike. One nested here was cut to the outer one's height and never scrolled.
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(_body, 1);
    connect(_model, &ChangeNotifier::changed, this, &ProfileView::rebuild);
    // The signal reports later changes only, so the first build is made by hand.
    rebuild();
}

QPushButton* ProfileView::buttonNamed(const QString& text) const {
    // A text can occur twice: the home page has a "User list" button in the access section and
    // another in the admin section. The first visited that is not hidden is returned, and null if
    // there is none.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
    return nullptr;
}

QStringList ProfileView::texts() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>())
        if (!l->isHidden()) out << l->text();
    return out;
}

QPushButton* ProfileView::guarded(const QString& label, std::function<QCoro::Task<>()> action, QWidget* parent) {
    // The actions passed in hold the model as a plain pointer. This QPointer is what keeps a press
    // from running them once the model is gone.
    QPointer<ProfilePanelModel> model(_model);
    // Busy is read once, when the button is made; a later change shows only after the next
    // rebuild().
    return button(label, parent, !_model->busy(), [model, action = std::move(action)] {
        if (model) model->runGuarded(action);
    });
}

void ProfileView::addDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    _body->addWidget(line);
}

void ProfileView::rebuild() {
    const Page page = _model->page();
    // The users list keeps itself current; building it again would ask the telescope again.
    // A new client needs a list of its own.
    // A body built while disconnected says so; once the link is back the list is built.
    const bool keepBody = _builtPage == page && page == Page::users && _builtUsersList &&
                          _model->telescopeConnected() && _builtClient == processClient();
    clear(_header);
    auto* head = new QWidget(this);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    if (page != Page::home) {
        auto* back = new QToolButton(head);
        back->setText(QStringLiteral("‹"));
        back->setToolTip(QStringLiteral("Back"));
        // Back leads to the home page from every other page, so no history is kept.
        connect(back, &QToolButton::clicked, this, [this] { _model->showPage(Page::home); });
        headLayout->addWidget(back);
    }
    QLabel* title = label(ProfilePanelModel::title(page), head);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headLayout->addWidget(title, 1);
    _header->addWidget(head);
    // The header has been replaced by now. The _built fields stay as they are, since they still
    // describe the body that is kept.
    if (keepBody) return;

    clear(_body);
    _builtPage = page;
    _builtClient = processClient();
    // Cleared for each new body and set only where the list is really made, so a body that shows a
    // text or nothing in its place is built again at the next change.
    _builtUsersList = false;
    if (_model->isLoading()) {
        _body->addWidget(label(QStringLiteral("Loading…"), this));
        return;
    }
    switch (page) {
    case Page::home:
        buildHome();
        break;
    case Page::details:
        buildDetails();
        break;
    case Page::users:
        // A text from the model takes the list's place. With neither a text nor a client the page
        // stays empty.
        if (const auto text = _model->usersPageText()) _body->addWidget(label(*text, this));
        else if (VantrelClient* c = processClient()) {
            _body->addWidget(new UsersList(*c, this));
            _builtUsersList = true;
        }
        break;
    case Page::accounts:
        buildAccountsPage();
        break;
    case Page::setups:
        buildSetupsPage();
        break;
    case Page::tokens:
        _body->addWidget(label(QStringLiteral("🪙 ") + ProfilePanelModel::tokensTitle(), this, QStringLiteral("color: #777;")));
        _body->addWidget(label(ProfilePanelModel::tokensHint(), this, kHint));
        break;
    }
    // Takes the spare height, so that the rows stay together at the top.
    _body->addStretch();
}

void ProfileView::buildAccountSection() {
    // The account's title is itself the button that opens the details page.
    auto* title = new QPushButton(_model->accountTitle() + QStringLiteral("  ›"), this);
    title->setFlat(true);
    title->setStyleSheet(QStringLiteral("text-align: left; font-weight: bold;"));
    connect(title, &QPushButton::clicked, this, [this] { _model->showPage(Page::details); });
    _body->addWidget(title);
    if (const auto hint = _model->accountHint()) _body->addWidget(label(*hint, this, kHint));
    auto* row = new QHBoxLayout;
    // A local copy of the pointer, so that the lambdas capture the model and not the view.
    ProfilePanelModel* m = _model;
    if (m->showsSignInButtons()) {
        // Both buttons use the same model call; the flag is true for creating an account and false
        // for signing in.
        row->addWidget(guarded(QStringLiteral("Sign in"), [m] { return m->signIn(false); }, this));
        row->addWidget(guarded(QStringLiteral("Create account"), [m] { return m->signIn(true); }, this));
    }
    if (m->showsSignInAgain()) row->addWidget(guarded(QStringLiteral("Sign in again"), [m] { return m->signIn(false); }, this));
    if (m->showsSwitchAccount()) row->addWidget(guarded(QStringLiteral("Switch account"), [m] { return m->switchAccount(); }, this));
    _body->addLayout(row);
}

void ProfileView::buildAccessSection() {
    ProfilePanelModel* m = _model;
    // Without a telescope the section ends after its title and hint: no control button, no
    // requests, no user list.
    if (!m->telescopeConnected()) {
        _body->addWidget(label(QStringLiteral("⛓ ") + m->accessTitle(), this));
        _body->addWidget(label(m->accessHint(), this, kHint));
        return;
    }
    _body->addWidget(label((m->accessIconIsMaster() ? QStringLiteral("🛡 ") : QStringLiteral("👁 ")) + m->accessTitle(), this,
                           m->accessIconIsMaster() ? QStringLiteral("color: #ffd600;") : QString()));
    _body->addWidget(label(m->accessHint(), this, kHint));
    if (const auto control = m->controlButton())
        _body->addWidget(guarded(control->label, [m] { return m->pressControlButton(); }, this));
    // Made anew with each build of the home page, unlike the users list.
    if (VantrelClient* c = processClient()) _body->addWidget(new ControlRequestList(*c, this));
    if (const auto pending = m->pendingRequestText()) {
        auto* row = new QHBoxLayout;
        QLabel* text = label(QStringLiteral("⌛ ") + *pending, this, QStringLiteral("color: #ffd600;"));
        text->setWordWrap(false);
        row->addWidget(text, 1);
        // guarded() takes an action that returns a task, so a plain call is wrapped in a
        // coroutine. It runs to its end without suspending, so the captured pointer is not read
        // after the lambda is gone; a co_await added here would need the pointer copied into a
        // local first.
        row->addWidget(guarded(QStringLiteral("Cancel"), [m]() -> QCoro::Task<> {
            m->cancelControlAsk();
            co_return;
        }, this));
        _body->addLayout(row);
    }
    _body->addWidget(guarded(QStringLiteral("User list"), [m]() -> QCoro::Task<> {
        m->showPage(Page::users);
        co_return;
    }, this));
}

void ProfileView::buildHome() {
    ProfilePanelModel* m = _model;
    buildAccountSection();
    addDivider();
    buildAccessSection();
    // The admin section must stay the last on the page, because this return skips all that
    // follows.
    if (!m->showsAdminSection()) return;
    addDivider();
    _body->addWidget(label(QStringLiteral("Admin"), this, QStringLiteral("font-weight: bold;")));
    _body->addWidget(label(QStringLiteral("Accounts and online telescopes on the Korvo server. Only admins see this."), this, kHint));
    // The same label as in the access section but another target: this one calls openAccounts(),
    // that one shows Page::users.
    _body->addWidget(guarded(QStringLiteral("User list"), [m]() -> QCoro::Task<> {
        m->openAccounts();
        co_return;
    }, this));
    _body->addWidget(guarded(QStringLiteral("Token management"), [m]() -> QCoro::Task<> {
        m->showPage(Page::tokens);
        co_return;
    }, this));
    _body->addWidget(guarded(QStringLiteral("Telescope list"), [m]() -> QCoro::Task<> {
        m->openSetups();
        co_return;
    }, this));
}

void ProfileView::buildDetails() {
    ProfilePanelModel* m = _model;
    // The card, with its password and sign-out buttons, depends on the title; the fields below are
    // shown with or without it.
    if (const auto title = m->cardTitle()) {
        _body->addWidget(label(*title, this, QStringLiteral("font-weight: bold;")));
        if (const auto hint = m->cardHint()) _body->addWidget(label(*hint, this, kHint));
        auto* row = new QHBoxLayout;
        if (m->cardShowsChangePassword())
            row->addWidget(guarded(QStringLiteral("Change password"), [m] { return m->changePassword(); }, this));
        row->addWidget(guarded(QStringLiteral("Add account"), [m] { return m->signIn(false); }, this));
        row->addWidget(guarded(QStringLiteral("Sign out"), [m] { return m->confirmSignOut(); }, this));
        _body->addLayout(row);
    }
    addDivider();
    // The edit handlers below keep this reference, so the details model has to live as long as the
    // fields are connected.
    ProfileDetailsModel& details = m->details();
    for (const ProfileDetailsModel::Field& field : ProfileDetailsModel::fields()) {
        auto* edit = new QLineEdit(details.value(field.key), this);
        edit->setObjectName(field.key);
        edit->setPlaceholderText(QStringLiteral("Required"));
        // Digits only, but as text: the field may be empty, keep leading zeros and be longer than
        // an int could hold.
        if (field.keyboard == ProfileDetailsModel::Keyboard::number)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        auto* row = new QHBoxLayout;
        row->addWidget(label(field.label, this));
        row->addWidget(edit, 1);
        // Copied for the handler, which lives on after the loop's field reference has ended.
        const QString key = field.key;
        // textEdited() is sent for the user's typing only, so a text set by code would not be
        // written to the details.
        connect(edit, &QLineEdit::textEdited, this, [&details, key](const QString& text) { details.edit(key, text); });
        _body->addLayout(row);
    }
}

// A list page's header with its refresh button; while the list has no header yet it is still
// loading, and the page shows only that.
bool ProfileView::addListHeader(const std::optional<QString>& header, std::function<void()> reload) {
    if (!header) {
        _body->addWidget(label(QStringLiteral("Loading…"), this));
        return false;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(label(*header, this), 1);
    auto* refresh = new QToolButton(this);
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, std::move(reload));
    row->addWidget(refresh);
    _body->addLayout(row);
    return true;
}

void ProfileView::buildAccountsPage() {
    ServerAccountsPageModel& accounts = _model->serverAccounts();
    // The lambdas refer to the object that serverAccounts() returned, not to the local name, so
    // they stay valid after this method as long as that object lives.
    if (!addListHeader(accounts.headerText(), [&accounts] { accounts.load(); })) return;
    for (const ServerAccountsPageModel::Row& account : accounts.rows()) {
        auto* tile = new QPushButton(QStringLiteral("👤 ") + account.username + QLatin1Char('\n') + account.subtitle + QStringLiteral("  ⋯"), this);
        tile->setFlat(true);
        tile->setStyleSheet(account.disabled ? QStringLiteral("text-align: left; color: #777; text-decoration: line-through;")
                                             : QStringLiteral("text-align: left;"));
        // Only the name and the disabled flag are filled in; the other members keep their
        // defaults. If manage() comes to need more, it has to be set here.
        ServerAccount target;
        target.username = account.username;
        target.disabled = account.disabled;
        connect(tile, &QPushButton::clicked, this, [&accounts, target] { accounts.manage(target); });
        _body->addWidget(tile);
    }
}

void ProfileView::buildSetupsPage() {
    OnlineSetupsModel& setups = _model->onlineSetups();
    if (!addListHeader(setups.headerText(), [&setups] { setups.load(); })) return;
    // The two lists are read by the same index: rows[i] is what the tile shows, list[i] what a
    // press manages. The loop runs over the rows, so the setups must have the same order and at
    // least as many entries.
    const QList<OnlineSetup> list = setups.setups();
    const auto rows = setups.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const OnlineSetupsModel::Row& setup = rows[i];
        QString cloud = QStringLiteral("☁ ");
        // Grey stands for every cloud state other than the two tested below.
        QString colour = QStringLiteral("#777");
        if (setup.cloud == OnlineSetupsModel::Cloud::suspended) colour = QStringLiteral("#ff9800");
        else if (setup.cloud == OnlineSetupsModel::Cloud::online) colour = QStringLiteral("#81d4fa");
        auto* tile = new QPushButton(cloud + setup.name + QLatin1Char('\n') + setup.subtitle + QStringLiteral("  ⋯"), this);
        tile->setFlat(true);
        // Dimmed wins over the cloud state: a suspended setup is orange, but grey once it is
        // dimmed.
        tile->setStyleSheet(QStringLiteral("text-align: left; color: ") + (setup.dimmed ? QStringLiteral("#777") : colour) + QLatin1Char(';'));
        // A copy, so that the tile manages the setup it shows even if the model has loaded a new
        // list since.
        const OnlineSetup target = list[i];
        connect(tile, &QPushButton::clicked, this, [&setups, target] { setups.manage(target); });
        _body->addWidget(tile);
    }
}
