#pragma once

#include "accounts/dialog_service.h"

#include <QObject>

class QDialog;
class QWidget;

// Outlives the dialog it watches and answers once, when it finishes or goes without finishing (its
// parent window deleted), so whoever waits on it is never left waiting.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    explicit DialogOutcome(QDialog* dialog);
Q_SIGNALS:
    void answered(int result);

private:
    void answer(int result);
    bool _answered = false;
};

// The application's dialogs: each opens window-modal over the active window and answers when it
// closes, without a nested event loop.
class WidgetDialogService : public DialogService {
public:
    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> choose(ChoiceRequest request) override;
    QCoro::Task<bool> accountDialog(std::shared_ptr<AccountDialogModel> model) override;
    QCoro::Task<bool> changePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model) override;
    QCoro::Task<bool> setupAccessDialog(std::shared_ptr<SetupAccessEditor> editor) override;
    QCoro::Task<std::optional<QDate>> pickDate(DatePickRequest request) override;
    QCoro::Task<std::optional<QTime>> pickTime(TimePickRequest request) override;

    // The dialogs themselves, for views and tests that show them without awaiting.
    static QDialog* confirmDialog(const ConfirmRequest& request, QWidget* parent);
    static QDialog* choiceDialog(const ChoiceRequest& request, QString* chosen, QWidget* parent);
    static QDialog* setupAccessEditorDialog(SetupAccessEditor& editor, QWidget* parent);
    // The dark pickers; the choice is read from the dialog once it was accepted.
    static QDialog* datePickerDialog(const DatePickRequest& request, QWidget* parent);
    static QDialog* timePickerDialog(const TimePickRequest& request, QWidget* parent);
    static QDate pickedDate(const QDialog* dialog);
    static QTime pickedTime(const QDialog* dialog);

    // Opens the dialog window-modal and answers its result once it closed, however it closed; the
    // dialog is deleted afterwards.
    static QCoro::Task<int> runModal(QDialog* dialog);

    // Where dialogs open: the active window, else the application's first top-level widget.
    static QWidget* dialogParent();
};
