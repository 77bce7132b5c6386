/*
 * Routes dialog requests to one process-wide service held in a static shared pointer. While that
 * pointer is empty, a built-in fallback answers every dialog with false or none, so callers need
 * no check for a missing service. The two free functions build a model, hand it to the current
 * service and pass its answer on.
 */
#include "accounts/dialog_service.h"

#include "accounts/account_dialog_model.h"
#include "platform/debug_log.h"

namespace {

class NoDialogs : public DialogService {
public:
    QCoro::Task<bool> confirm(ConfirmRequest request) override {
        addDebugMessage(QStringLiteral("Dialogs: none installed, \"") + request.title + QStringLiteral("\" cancelled"));
        co_return false;
    }
    QCoro::Task<std::optional<QString>> choose(ChoiceRequest request) override {
        addDebugMessage(QStringLiteral("Dialogs: none installed, \"") + request.title + QStringLiteral("\" cancelled"));
        co_return std::nullopt;
    }
    QCoro::Task<bool> accountDialog(std::shared_ptr<AccountDialogModel>) override { co_return false; }
    QCoro::Task<bool> changePasswordDialog(std::shared_ptr<ChangePasswordDialogModel>) override { co_return false; }
    QCoro::Task<bool> setupAccessDialog(std::shared_ptr<SetupAccessEditor>) override { co_return false; }
};

std::shared_ptr<DialogService>& installed() {
    static std::shared_ptr<DialogService> service;
    return service;
}

} // namespace

// Services that do not override the pickers answer as if closed without a choice; NoDialogs relies
// on this.
QCoro::Task<std::optional<QDate>> DialogService::pickDate(DatePickRequest) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QTime>> DialogService::pickTime(TimePickRequest) {
    co_return std::nullopt;
}

DialogService& DialogService::instance() {
    static NoDialogs none;
    // The pointer is looked at on each call, so a later install() takes effect at once and
    // installing null brings the fallback back.
    return installed() ? *installed() : none;
}

void DialogService::install(std::shared_ptr<DialogService> service) { installed() = std::move(service); }

bool DialogService::isInstalled() { return bool(installed()); }

QCoro::Task<bool> showAccountDialog(bool create) {
    // The coroutine holds a share of the model until the dialog has answered.
    auto model = std::make_shared<AccountDialogModel>(create);
    co_return co_await DialogService::instance().accountDialog(model);
}

QCoro::Task<bool> showChangePasswordDialog() {
    auto model = std::make_shared<ChangePasswordDialogModel>();
    co_return co_await DialogService::instance().changePasswordDialog(model);
}
