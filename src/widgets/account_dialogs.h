#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

class AccountDialogModel;
class ChangePasswordDialogModel;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in dialog over its model: closes with accept when the model finished with true.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccountDialog(std::shared_ptr<AccountDialogModel> model, QWidget* parent = nullptr);

    AccountDialogModel& model() const { return *_model; }
    QLineEdit* usernameField() const { return _username; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* repeatField() const { return _repeat; }
    QLabel* errorLabel() const { return _error; }
    QPushButton* mainButton() const { return _main; }
    QPushButton* switchButton() const { return _switch; }

    void reject() override;

private:
    void refresh();
    void submit();

    std::shared_ptr<AccountDialogModel> _model;
    QLabel* _title;
    QLineEdit* _username;
    QLineEdit* _password;
    QLineEdit* _repeat;
    QLabel* _error;
    QPushButton* _switch;
    QPushButton* _cancel;
    QPushButton* _main;
};

// The change-password dialog over its model.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(std::shared_ptr<ChangePasswordDialogModel> model, QWidget* parent = nullptr);

    QLineEdit* currentField() const { return _current; }
    QLineEdit* newField() const { return _new; }
    QLineEdit* repeatField() const { return _repeat; }
    QLabel* errorLabel() const { return _error; }
    QPushButton* changeButton() const { return _change; }

    void reject() override;

private:
    void refresh();
    void submit();

    std::shared_ptr<ChangePasswordDialogModel> _model;
    QLineEdit* _current;
    QLineEdit* _new;
    QLineEdit* _repeat;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _change;
};

// An icon of one symbol drawn in the given colour.
QIcon glyphIcon(const QString& glyph, const QColor& colour);

// A password field's eye button, flipping the shared obscure flag.
void addEyeButton(QLineEdit* field, const std::function<void()>& toggle);
