/*
 * Builds dialogs and runs them as coroutines. The static builders only assemble a dialog and wire
 * its buttons to accept and reject; the coroutines choose a parent with dialogParent, wait in
 * runModal without blocking the event loop and turn the result code into a bool or an optional.
 * runModal deletes the dialog afterwards, so a choice, a date or a time is copied out while the
 * dialog is being accepted. Cancelling, closing and losing the dialog all end as Rejected.
 */
#include "widgets/account_view_parts.h"
#include "widgets/widget_dialog_service.h"

#include "accounts/account_dialog_model.h"
#include "accounts/setup_access_editor.h"
#include "widgets/account_dialogs.h"
#include "widgets/keyboard_handover.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

QCoro::Task<int> runDialog(QDialog* dialog) { return WidgetDialogService::runModal(dialog); }

const char* kRed = "QPushButton { background: #d32f2f; color: white; }";

// The day and time pickers are drawn dark, as the panels that open them.
const char* kDarkPicker =
    "QDialog, QCalendarWidget QWidget { background: #1c1c22; color: #e0e0e0; }"
    "QCalendarWidget QAbstractItemView:disabled { color: #5a5a60; }"
    "QCalendarWidget QAbstractItemView { selection-background-color: #ffd600; selection-color: #141418; }"
    "QCalendarWidget QToolButton { color: #e0e0e0; background: transparent; }"
    "QTimeEdit { background: #141418; color: #ffffff; border: 1px solid #5a5a60; padding: 4px; font-size: 20px; }"
    "QTimeEdit:focus { border-color: #ffd600; }"
    "QPushButton { background: transparent; color: #e0e0e0; border: 1px solid #5a5a60; padding: 4px 14px; }"
    "QPushButton:focus { border-color: #ffd600; }";

// Cancel and OK at the bottom right of a picker.
void addPickerButtons(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("confirm"));
    // An Enter that the picker's own field does not use presses OK.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

} // namespace

DialogOutcome::DialogOutcome(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, &DialogOutcome::answer);
    // A parent deleted while the dialog is open takes it along without a finished signal; without
    // this the waiting coroutine would never resume.
    connect(dialog, &QObject::destroyed, this, [this] { answer(QDialog::Rejected); });
}

void DialogOutcome::answer(int result) {
    if (_answered) return;
    // Set before the signal: the awaiting coroutine can resume inside the emit and destroy this
    // object, so no member may be touched after it. The flag also lets only the first answer
    // through when destroyed follows finished.
    _answered = true;
    Q_EMIT answered(result);
}

QCoro::Task<int> WidgetDialogService::runModal(QDialog* dialog) {
    // The dialog can vanish during the wait, together with its parent; a raw pointer would then
    // dangle at the deleteLater below.
    QPointer<QDialog> guard(dialog);
    // The builders have connected their own finished slots by now, and Qt runs slots in connection
    // order, so setupAccessEditorDialog's slot has stored the master name before the wait ends.
    auto outcome = std::make_unique<DialogOutcome>(dialog);
    // Deletion is left to the deleteLater below, so closing must not delete the dialog as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, where exec() would spin a nested event loop.
    dialog->open();
    handKeyboardTo(dialog);
    const int result = co_await qCoro(outcome.get(), &DialogOutcome::answered);
    // Not a plain delete, as this may run inside the dialog's own finished signal.
    if (guard) guard->deleteLater();
    co_return result;
}

QWidget* WidgetDialogService::dialogParent() {
    // Without a window manager the active window can stay a dialog that just closed and is about
    // to be deleted, which would take a new dialog parented to it along.
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    // With no visible active window, the first visible top-level widget that is not a dialog will
    // do. If there is none either, the new dialog gets no parent.
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops)
        if (top->isVisible() && !qobject_cast<QDialog*>(top)) return top;
    return nullptr;
}

QDialog* WidgetDialogService::confirmDialog(const ConfirmRequest& request, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(request.title);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = account_views::label(request.title, dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(account_views::label(request.text, dialog));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(request.cancelLabel, dialog);
    auto* confirm = new QPushButton(request.confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("confirm"));
    if (request.destructive) confirm->setStyleSheet(QLatin1String(kRed));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    if (request.cancelIsDefault) {
        // A push button in a dialog is autoDefault and becomes the default by taking the focus.
        // With that off, Cancel keeps the role.
        confirm->setAutoDefault(false);
        cancel->setDefault(true);
        cancel->setFocus();
    }
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

// A click on an option is the whole answer: it stores the value through chosen and accepts. There
// is no cancel button; Escape or closing the window rejects and leaves *chosen alone. chosen must
// stay valid as long as the dialog can be clicked.
QDialog* WidgetDialogService::choiceDialog(const ChoiceRequest& request, QString* chosen, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(request.title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(account_views::label(request.title, dialog));
    for (const ChoiceOption& option : request.options) {
        QString text = option.title;
        if (!option.description.isEmpty()) text += QLatin1Char('\n') + option.description;
        // The circles are plain text in front of the title: a checked option "A" with description
        // "b" reads "◉ A" with "b" on the next line.
        if (request.radio) text = (option.checked ? QStringLiteral("◉ ") : QStringLiteral("○ ")) + text;
        auto* button = new QPushButton(text, dialog);
        button->setObjectName(option.value);
        button->setFlat(true);
        button->setStyleSheet(option.destructive ? QStringLiteral("text-align: left; color: #f44336;")
                                                 : QStringLiteral("text-align: left;"));
        // Copied, since the option belongs to the request, which the dialog may outlive.
        const QString value = option.value;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, value] {
            *chosen = value;
            // Accepting may resume the waiting coroutine, which reads *chosen, so the value has to
            // be stored first.
            dialog->accept();
        });
        layout->addWidget(button);
    }
    return dialog;
}

// Mode and seats are written straight into the editor as the user changes them, whichever button
// closes the dialog later; a caller tells Save from Cancel by the result. The editor must outlive
// the dialog, as the handlers hold it by reference.
QDialog* WidgetDialogService::setupAccessEditorDialog(SetupAccessEditor& editor, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(editor.title());
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(account_views::label(editor.title(), dialog));
    layout->addWidget(account_views::label(QStringLiteral("Mode"), dialog));
    auto* modes = new QHBoxLayout;
    // Both radio buttons have the dialog as parent and so exclude each other: checking one
    // unchecks the other.
    auto* publicMode = new QRadioButton(QStringLiteral("Public"), dialog);
    auto* privateMode = new QRadioButton(QStringLiteral("Private"), dialog);
    modes->addWidget(publicMode);
    modes->addWidget(privateMode);
    layout->addLayout(modes);
    auto* help = account_views::label({}, dialog);
    layout->addWidget(help);
    auto* master = new QLineEdit(editor.master, dialog);
    master->setObjectName(QStringLiteral("master"));
    master->setPlaceholderText(QStringLiteral("Empty until the buyer has an account"));
    auto* masterLabel = account_views::label(QStringLiteral("Permanent master username (optional)"), dialog);
    auto* seatsLine = account_views::label({}, dialog);
    auto* slider = new QSlider(Qt::Horizontal, dialog);
    slider->setRange(0, SetupAccessEditor::kMaxSeats);
    // After setRange, as setValue clamps to the range in force, and before the connect below, so
    // the starting value is not reported back to the editor.
    slider->setValue(editor.seats());
    for (QWidget* w : std::initializer_list<QWidget*>{masterLabel, master, seatsLine, slider}) layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* save = new QPushButton(QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // Redraws from the editor's state. setChecked emits toggled but not clicked, and the slider is
    // not set here, so refresh does not set off the handlers that call it. The widget pointers are
    // captured by value because the handlers keep copies of this lambda after the function has
    // returned.
    const auto refresh = [=, &editor] {
        publicMode->setChecked(!editor.isPrivate());
        privateMode->setChecked(editor.isPrivate());
        help->setText(editor.helpLine());
        // Hiding leaves the contents alone, so going to public and back loses no typed name.
        for (QWidget* w : std::initializer_list<QWidget*>{masterLabel, master, seatsLine, slider}) w->setVisible(editor.isPrivate());
        seatsLine->setText(editor.seatsLine());
    };
    QObject::connect(publicMode, &QRadioButton::clicked, dialog, [=, &editor] {
        editor.setMode(QStringLiteral("public"));
        refresh();
    });
    QObject::connect(privateMode, &QRadioButton::clicked, dialog, [=, &editor] {
        editor.setMode(QStringLiteral("private"));
        refresh();
    });
    QObject::connect(slider, &QSlider::valueChanged, dialog, [=, &editor](int value) {
        editor.setSeats(value);
        refresh();
    });
    // However the dialog closes, the master is taken from the field.
    QObject::connect(dialog, &QDialog::finished, master, [master, &editor] { editor.master = master->text().trimmed(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    // Fills the labels made empty above and shows the fields that fit the starting mode.
    refresh();
    return dialog;
}

QCoro::Task<bool> WidgetDialogService::confirm(ConfirmRequest request) {
    co_return co_await runDialog(confirmDialog(request, dialogParent())) == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> WidgetDialogService::choose(ChoiceRequest request) {
    // Held in the coroutine frame through the whole wait, as the dialog gets only the raw pointer.
    auto chosen = std::make_shared<QString>();
    const int result = co_await runDialog(choiceDialog(request, chosen.get(), dialogParent()));
    // An option with an empty value counts as no choice.
    if (result != QDialog::Accepted || chosen->isEmpty()) co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<bool> WidgetDialogService::accountDialog(std::shared_ptr<AccountDialogModel> model) {
    co_return co_await runDialog(new AccountDialog(model, dialogParent())) == QDialog::Accepted;
}

QCoro::Task<bool> WidgetDialogService::changePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model) {
    co_return co_await runDialog(new ChangePasswordDialog(model, dialogParent())) == QDialog::Accepted;
}

// The by-value parameter keeps the editor alive in the coroutine frame while the dialog's handlers
// refer to it.
QCoro::Task<bool> WidgetDialogService::setupAccessDialog(std::shared_ptr<SetupAccessEditor> editor) {
    co_return co_await runDialog(setupAccessEditorDialog(*editor, dialogParent())) == QDialog::Accepted;
}

QDialog* WidgetDialogService::datePickerDialog(const DatePickRequest& request, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Day"));
    dialog->setStyleSheet(QLatin1String(kDarkPicker));
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    // pickedDate finds the calendar by this name and its type, so the two strings must stay alike;
    // the time picker and pickedTime are tied the same way.
    calendar->setObjectName(QStringLiteral("datePicker"));
    calendar->setDateRange(request.first, request.last);
    // The calendar bounds this to its range: with 1 to 31 May, an initial 5 June selects 31 May.
    calendar->setSelectedDate(request.initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(calendar);
    addPickerButtons(dialog, layout);
    // A double click or Enter on a day accepts, as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    calendar->setFocus();
    return dialog;
}

QDialog* WidgetDialogService::timePickerDialog(const TimePickRequest& request, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Time"));
    dialog->setStyleSheet(QLatin1String(kDarkPicker));
    auto* layout = new QVBoxLayout(dialog);
    // Seconds start at 0 and the format shows none, so an untouched 21:05 comes back as 21:05:00.
    auto* edit = new QTimeEdit(QTime(request.hour, request.minute), dialog);
    edit->setObjectName(QStringLiteral("timePicker"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setCurrentSection(QDateTimeEdit::HourSection);
    layout->addWidget(edit);
    addPickerButtons(dialog, layout);
    edit->setFocus();
    return dialog;
}

QDate WidgetDialogService::pickedDate(const QDialog* dialog) {
    const auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("datePicker"));
    // Without a calendar of that name the date is null, which pickDate turns into nullopt.
    return calendar ? calendar->selectedDate() : QDate();
}

QTime WidgetDialogService::pickedTime(const QDialog* dialog) {
    const auto* edit = dialog->findChild<QTimeEdit*>(QStringLiteral("timePicker"));
    return edit ? edit->time() : QTime();
}

QCoro::Task<std::optional<QDate>> WidgetDialogService::pickDate(DatePickRequest request) {
    QDialog* dialog = datePickerDialog(request, dialogParent());
    // Read before the dialog goes: runDialog deletes it later in this turn.
    auto picked = std::make_shared<QDate>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, picked] { *picked = pickedDate(dialog); });
    // Cancel, Escape and a dialog destroyed with its parent all come back as something other than
    // Accepted and give nullopt.
    if (co_await runDialog(dialog) != QDialog::Accepted || !picked->isValid()) co_return std::nullopt;
    co_return *picked;
}

QCoro::Task<std::optional<QTime>> WidgetDialogService::pickTime(TimePickRequest request) {
    QDialog* dialog = timePickerDialog(request, dialogParent());
    // Shared by the slot and this frame, so it lasts as long as either needs it. The connect has
    // to come before runDialog, which opens the dialog.
    auto picked = std::make_shared<QTime>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, picked] { *picked = pickedTime(dialog); });
    if (co_await runDialog(dialog) != QDialog::Accepted || !picked->isValid()) co_return std::nullopt;
    co_return *picked;
}
