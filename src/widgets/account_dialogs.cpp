/*
 * Builds the account and change-password dialogs as thin views over a shared model. Typed text and
 * button clicks go to the model; its changed signal leads back to refresh, which sets the widgets
 * from the model's state, and its finished signal closes the dialog with the result. Busy, error
 * and obscured state live in the model, so the widgets keep no second copy. The helpers above the
 * classes handle the Enter key, growth for long errors and the eye buttons.
 */
#include "widgets/account_view_parts.h"
#include "widgets/account_dialogs.h"

#include "accounts/account_dialog_model.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* field(const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A dialog's Enter presses its default button, or else the last focused auto-default one: only the
// main action may answer it.
void defaultButtonOnly(QPushButton* main, std::initializer_list<QPushButton*> others) {
    // A push button inside a dialog is auto-default from the start, so the others must be switched
    // off by hand.
    for (QPushButton* other : others) {
        other->setAutoDefault(false);
        other->setDefault(false);
    }
    main->setAutoDefault(true);
    main->setDefault(true);
}

// A shown error or note may wrap to more lines than the dialog has room for: grow to fit them.
void growToFit(QDialog* dialog) {
    QLayout* layout = dialog->layout();
    // Before the first show there is no size to correct, as Qt then sizes the dialog from its
    // layout.
    if (!layout || !dialog->isVisible()) return;
    // The text has just changed, so the layout must be worked out again before it is asked for its
    // height.
    layout->activate();
    // A wrapping label needs more height the narrower it is, so the height is asked for the
    // present width. A dialog 200 high that needs 240 grows to 240; one that needs 180 stays at
    // 200, so the window does not jump when an error goes away.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
    if (needed > dialog->height()) dialog->resize(dialog->width(), needed);
}

} // namespace

// Draws the text centred at 22 pixels on a transparent 32 by 32 square, which leaves a margin
// around it and lets the field's background show through.
QIcon glyphIcon(const QString& glyph, const QColor& colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// Adds only the button. The echo mode is left to toggle and what it sets off: in both dialogs the
// model flips its flag and refresh applies it to the password fields together.
void addEyeButton(QLineEdit* field, const std::function<void()>& toggle) {
    // A line edit shows its actions by their icons only: without one the control is invisible.
    QAction* eye = field->addAction(glyphIcon(QStringLiteral("👁"), field->palette().color(QPalette::PlaceholderText)),
                                    QLineEdit::TrailingPosition);
    eye->setText(QStringLiteral("Show"));
    eye->setToolTip(QStringLiteral("Show or hide the password"));
    eye->setObjectName(QStringLiteral("eye"));
    // The field is the connection's context, so the callback goes away with it.
    QObject::connect(eye, &QAction::triggered, field, toggle);
}

AccountDialog::AccountDialog(std::shared_ptr<AccountDialogModel> model, QWidget* parent)
    : QDialog(parent), _model(std::move(model)), _title(account_views::label({}, this)),
      _username(field(QStringLiteral("Username"), this)), _password(field(QStringLiteral("Password"), this)),
      _repeat(field(QStringLiteral("Repeat password"), this)), _error(account_views::label({}, this)),
      _switch(new QPushButton(this)), _cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      _main(new QPushButton(this)) {
    auto* layout = new QVBoxLayout(this);
    QFont bold = _title->font();
    bold.setBold(true);
    // Scaled from the current font and not fixed, so the title follows the user's settings: 10
    // points become 12.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    _title->setFont(bold);
    layout->addWidget(_title);
    layout->addWidget(account_views::label(AccountDialogModel::note(), this));
    layout->addWidget(_username);
    layout->addWidget(_password);
    layout->addWidget(_repeat);
    _error->setStyleSheet(QStringLiteral("color: #f44336;"));
    layout->addWidget(_error);
    _switch->setFlat(true);
    layout->addWidget(_switch);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(_cancel);
    actions->addWidget(_main);
    layout->addLayout(actions);
    account_views::singleLine(_username, account_views::kUsernameMaxLength);
    for (QLineEdit* password : {_password, _repeat}) account_views::singleLine(password, account_views::kPasswordMaxLength);
    for (QLineEdit* password : {_password, _repeat}) addEyeButton(password, [this] { _model->toggleObscure(); });

    // textEdited fires for the user's typing but not for setText, so text set by code does not
    // reach the model through these connections.
    connect(_username, &QLineEdit::textEdited, this, [this](const QString& t) { _model->username = t; });
    connect(_password, &QLineEdit::textEdited, this, [this](const QString& t) { _model->password = t; });
    connect(_repeat, &QLineEdit::textEdited, this, [this](const QString& t) { _model->repeat = t; });
    // Enter anywhere in the form submits it: the main button is the only default one.
    defaultButtonOnly(_main, {_switch, _cancel});
    connect(_main, &QPushButton::clicked, this, &AccountDialog::submit);
    connect(_switch, &QPushButton::clicked, this, [this] { _model->switchMode(); });
    connect(_cancel, &QPushButton::clicked, this, [this] { _model->cancel(); });
    connect(_model.get(), &ChangeNotifier::changed, this, &AccountDialog::refresh);
    // The dialog closes on the model's word and not on the click, so it stays open while a submit
    // is running or after one that failed with an error.
    connect(_model.get(), &AccountDialogModel::finished, this, [this](bool ok) { done(ok ? Accepted : Rejected); });
    // The title, switch and main button were created without text; this first call fills them in.
    refresh();
}

// Overwrites the model's three values from the fields, which also covers text that did not come
// through textEdited.
void AccountDialog::submit() {
    // What the fields show is what is submitted, however their text got there.
    _model->username = _username->text();
    _model->password = _password->text();
    _model->repeat = _repeat->text();
    _model->submit();
}

void AccountDialog::reject() {
    // Escape and closing the window cancel like the Cancel button, which is off while busy.
    if (_model->busy()) return;
    _model->cancel();
    // cancel may already have closed the dialog through finished and done. The check keeps it from
    // being rejected a second time.
    if (isVisible()) QDialog::reject();
}

// Sets everything from the model whatever has changed, so it can be called at any time and as
// often as needed.
void AccountDialog::refresh() {
    const AccountDialogModel& m = *_model;
    setWindowTitle(m.title());
    _title->setText(m.title());
    // The repeated password is asked for only when an account is created, not when signing in to
    // one.
    _repeat->setVisible(m.create());
    const auto echo = m.obscure() ? QLineEdit::Password : QLineEdit::Normal;
    _password->setEchoMode(echo);
    _repeat->setEchoMode(echo);
    _error->setVisible(m.error().has_value());
    _error->setText(m.error().value_or(QString()));
    // Has to follow the error's text and visibility, which decide the height needed.
    growToFit(this);
    _switch->setText(m.switchLabel());
    _main->setText(m.busy() ? QStringLiteral("…") : m.mainLabel());
    // Cancel is switched off as well, in step with reject, which ignores Escape while busy.
    for (QWidget* w : std::initializer_list<QWidget*>{_username, _password, _repeat, _switch, _cancel, _main})
        w->setEnabled(!m.busy());
}

// The three fields are treated alike in one loop. Their eye buttons share the model's single flag,
// so pressing one shows or hides all three.
ChangePasswordDialog::ChangePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model, QWidget* parent)
    : QDialog(parent), _model(std::move(model)), _current(field(QStringLiteral("Current password"), this)),
      _new(field(QStringLiteral("New password"), this)), _repeat(field(QStringLiteral("Repeat new password"), this)),
      _error(account_views::label({}, this)), _cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      _change(new QPushButton(QStringLiteral("Change"), this)) {
    setWindowTitle(ChangePasswordDialogModel::title());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(account_views::label(ChangePasswordDialogModel::title(), this));
    layout->addWidget(account_views::label(ChangePasswordDialogModel::note(), this));
    for (QLineEdit* edit : {_current, _new, _repeat}) {
        layout->addWidget(edit);
        account_views::singleLine(edit, account_views::kPasswordMaxLength);
        addEyeButton(edit, [this] { _model->toggleObscure(); });
    }
    _error->setStyleSheet(QStringLiteral("color: #f44336;"));
    layout->addWidget(_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(_cancel);
    actions->addWidget(_change);
    layout->addLayout(actions);
    connect(_current, &QLineEdit::textEdited, this, [this](const QString& t) { _model->current = t; });
    connect(_new, &QLineEdit::textEdited, this, [this](const QString& t) { _model->newPassword = t; });
    connect(_repeat, &QLineEdit::textEdited, this, [this](const QString& t) { _model->repeat = t; });
    // Leaves Change as the button that Enter presses, so Enter in a field submits and does not
    // cancel.
    defaultButtonOnly(_change, {_cancel});
    connect(_change, &QPushButton::clicked, this, &ChangePasswordDialog::submit);
    connect(_cancel, &QPushButton::clicked, this, [this] { _model->cancel(); });
    connect(_model.get(), &ChangeNotifier::changed, this, &ChangePasswordDialog::refresh);
    connect(_model.get(), &ChangePasswordDialogModel::finished, this, [this](bool ok) { done(ok ? Accepted : Rejected); });
    refresh();
}

void ChangePasswordDialog::submit() { _model->submit(); }

void ChangePasswordDialog::reject() {
    // While a change is running its outcome is still open, so closing is refused until the model
    // is no longer busy.
    if (_model->busy()) return;
    _model->cancel();
    // As in the account dialog, cancel may have closed it already through finished.
    if (isVisible()) QDialog::reject();
}

// Runs once from the constructor and then on each change the model reports.
void ChangePasswordDialog::refresh() {
    const ChangePasswordDialogModel& m = *_model;
    for (QLineEdit* edit : {_current, _new, _repeat}) {
        edit->setEchoMode(m.obscure() ? QLineEdit::Password : QLineEdit::Normal);
        edit->setEnabled(!m.busy());
    }
    _error->setVisible(m.error().has_value());
    // Without an error the label is hidden and also emptied, so no old message is left in it.
    _error->setText(m.error().value_or(QString()));
    growToFit(this);
    _change->setText(m.busy() ? QStringLiteral("…") : QStringLiteral("Change"));
    _change->setEnabled(!m.busy());
    _cancel->setEnabled(!m.busy());
}
