/*
 * Stands in for the application's dialogs, so that code awaiting an answer runs on without a
 * window. A question is first recorded or counted, then handed to its callback; a plain question
 * with no callback set gets false or nullopt. Account and password forms go a step further: the
 * callback fills the model, and submitted() submits it and reports how it finished. A test
 * installs the service, sets callbacks on the returned object and reads the records afterwards.
 */
#pragma once

#include "accounts/account_dialog_model.h"
#include "accounts/dialog_service.h"
#include "accounts/setup_access_editor.h"
#include "pointing/script_target_picker_model.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The dialog service of one test: every dialog answers at once as the test scripted it (cancel by
// default), and every question asked is recorded. Installed while it lives.
class ScriptedDialogs : public DialogService, public ScriptTargetPickerService {
public:
    using Form = std::function<void(AccountDialogModel&)>;

    // The returned pointer is the object that was installed, so callbacks set on it later apply
    // from the next dialog on.
    static std::shared_ptr<ScriptedDialogs> install() {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        DialogService::install(dialogs);
        return dialogs;
    }
    static void uninstall() { DialogService::install(nullptr); }

    QCoro::Task<bool> confirm(ConfirmRequest request) override {
        confirms << request;
        co_return onConfirm ? onConfirm(request) : false;
    }
    QCoro::Task<std::optional<QString>> choose(ChoiceRequest request) override {
        choices << request;
        co_return onChoose ? onChoose(request) : std::nullopt;
    }
    // The form is filled as scripted and submitted once; the answer is how it closed.
    QCoro::Task<bool> accountDialog(std::shared_ptr<AccountDialogModel> model) override {
        ++accountDialogs;
        // The dialog is counted even when nothing is scripted; returning without submit() then
        // acts as a cancel.
        if (!fillAccount) co_return false;
        fillAccount(*model);
        co_return co_await submitted(model);
    }
    QCoro::Task<bool> changePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model) override {
        ++passwordDialogs;
        if (!fillPassword) co_return false;
        fillPassword(*model);
        co_return co_await submitted(model);
    }
    QCoro::Task<bool> setupAccessDialog(std::shared_ptr<SetupAccessEditor> editor) override {
        // The record is a copy taken before the script edits the shared editor, so it holds what
        // the dialog opened with.
        editors << *editor;
        co_return onEditor ? onEditor(*editor) : false;
    }

    QCoro::Task<std::optional<QDate>> pickDate(DatePickRequest request) override {
        datePicks << request;
        co_return onPickDate ? onPickDate(request) : std::nullopt;
    }
    QCoro::Task<std::optional<QTime>> pickTime(TimePickRequest request) override {
        timePicks << request;
        co_return onPickTime ? onPickTime(request) : std::nullopt;
    }
    // The test drives the picker's model (a choice, a typed position); one it leaves open closes.
    QCoro::Task<bool> scriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject*) override {
        ++targetPickers;
        if (onTargetPicker) onTargetPicker(*model);
        // The script may already have closed the picker by choosing, so only one still open is
        // closed here.
        if (!model->isClosed()) model->close();
        co_return model->result().has_value();
    }

    template <typename Model>
    static QCoro::Task<bool> submitted(std::shared_ptr<Model> model) {
        // The flag is shared with the slot because the connection lives as long as the model and
        // can outlast this coroutine. It starts false, so a submit() that ends without emitting
        // finished counts as not accepted.
        auto accepted = std::make_shared<bool>(false);
        QObject::connect(model.get(), &Model::finished, model.get(), [accepted](bool ok) { *accepted = ok; });
        co_await model->submit();
        co_return *accepted;
    }

    std::function<bool(const ConfirmRequest&)> onConfirm;
    std::function<std::optional<QString>(const ChoiceRequest&)> onChoose;
    Form fillAccount;
    std::function<void(ChangePasswordDialogModel&)> fillPassword;
    std::function<bool(SetupAccessEditor&)> onEditor;
    std::function<std::optional<QDate>(const DatePickRequest&)> onPickDate;
    std::function<std::optional<QTime>(const TimePickRequest&)> onPickTime;
    std::function<void(ScriptTargetPickerModel&)> onTargetPicker;

    QList<ConfirmRequest> confirms;
    QList<ChoiceRequest> choices;
    QList<SetupAccessEditor> editors;
    QList<DatePickRequest> datePicks;
    QList<TimePickRequest> timePicks;
    int accountDialogs = 0;
    int passwordDialogs = 0;
    int targetPickers = 0;
};
