#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountDialogModel;
class ChangePasswordDialogModel;
class SetupAccessEditor;

// A yes-or-no question with a cancel and a confirm button.
struct ConfirmRequest {
    QString title;
    QString text;
    QString confirmLabel;
    bool destructive = false; // the confirm button is drawn red
    QString cancelLabel = QStringLiteral("Cancel");
    bool cancelIsDefault = false; // Enter cancels: for questions whose yes can harm
};

// A list of choices, each with a title and a smaller description; choosing one closes the dialog.
struct ChoiceOption {
    QString value;
    QString title;
    QString description;
    bool destructive = false;
    bool checked = false; // a radio mark, for lists that show one
};

struct ChoiceRequest {
    QString title;
    QList<ChoiceOption> options;
    bool radio = false; // the options carry radio marks
};

// A day from first to last, opening on initial.
struct DatePickRequest {
    QDate first;
    QDate last;
    QDate initial;
};

// A time of day, opening on the given hour and minute.
struct TimePickRequest {
    int hour = 0;
    int minute = 0;
};

// Every modal dialog the account views open goes through the one installed service: the
// application installs the windowed one, tests one that answers at once. Each call answers when
// the dialog closes; dismissing it counts as cancel (false or none).
class DialogService {
public:
    virtual ~DialogService() = default;

    virtual QCoro::Task<bool> confirm(ConfirmRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> choose(ChoiceRequest request) = 0;
    // The form dialogs run over their models and answer how they closed.
    virtual QCoro::Task<bool> accountDialog(std::shared_ptr<AccountDialogModel> model) = 0;
    virtual QCoro::Task<bool> changePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model) = 0;
    virtual QCoro::Task<bool> setupAccessDialog(std::shared_ptr<SetupAccessEditor> editor) = 0;
    // The dark day and time pickers; none when closed without a choice (the default answers none).
    virtual QCoro::Task<std::optional<QDate>> pickDate(DatePickRequest request);
    virtual QCoro::Task<std::optional<QTime>> pickTime(TimePickRequest request);

    // The installed service; with none installed every dialog answers cancel at once.
    static DialogService& instance();
    static void install(std::shared_ptr<DialogService> service);
    static bool isInstalled();
};

// The sign-in dialog (create: open in create mode); true when an account was signed in or created.
QCoro::Task<bool> showAccountDialog(bool create = false);
// True when the password was changed.
QCoro::Task<bool> showChangePasswordDialog();
