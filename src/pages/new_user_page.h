#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class GradientButton;
class NewUserPageModel;
class QLabel;
class QLineEdit;
class QPushButton;

// The full screen that adds an account to this computer: create one (with optional details kept
// only here) or sign in to one. A thin view over NewUserPageModel.
class NewUserPage : public QWidget {
    Q_OBJECT
public:
    explicit NewUserPage(QWidget* parent = nullptr);
    ~NewUserPage() override;

    NewUserPageModel& model() const { return *_model; }
    QLineEdit* field(const QString& label) const;
    QLabel* heading() const { return _heading; }
    QLabel* errorLabel() const { return _error; }
    GradientButton* mainButton() const { return _main; }
    QPushButton* switchButton() const { return _switch; }

Q_SIGNALS:
    // The page is done: the signed-in user name.
    void closedWith(const QString& username);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* compactField(const QString& label, QString* target, const QString& hint = QStringLiteral("Required"),
                          bool isPassword = false);
    void refresh();
    void layoutColumn();

    std::shared_ptr<NewUserPageModel> _model;
    QWidget* _column;
    QLabel* _heading;
    QList<QWidget*> _createOnly;
    QList<QLineEdit*> _passwords;
    QLabel* _error;
    GradientButton* _main;
    QPushButton* _switch;
};

// Pushes the page on the application's page stack and completes when it has left: with the
// signed-in user name, or none when the user went back. A page prepared ahead is taken first.
QCoro::Task<std::optional<QString>> openNewUserPage();
// Builds the next page openNewUserPage shows ahead of time, hidden on the page stack: its seven
// fields on one turn, their polish on the next, so opening it builds nothing. Once at a time.
void prepareNewUserPage();
