#pragma once

#include "maintenance/maintenance_services.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// The link sign in the terminal's corner: linked while SSH is up, broken otherwise.
class TerminalLinkSign : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool linked() const { return _linked; }
    void setLinked(bool linked) {
        _linked = linked;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _linked = false;
};

// The terminal over the pane's display while the computer panel is open: the SSH terminal text,
// selectable, following new text while the user stays near its end.
class ComputerDisplayOverlay : public QWidget, public TerminalScrollView {
    Q_OBJECT
public:
    explicit ComputerDisplayOverlay(std::shared_ptr<MaintenanceShell> shell, QWidget* parent = nullptr);
    ~ComputerDisplayOverlay() override;

    QPlainTextEdit* textView() const { return _text; }
    // What the view shows when the terminal is empty, or the terminal text.
    QString shownText() const;
    bool linkShownUp() const { return _link->linked(); }

    bool isAtEnd() const override;
    void jumpToEnd() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showText(const QString& text);
    void reportScroll();

    std::shared_ptr<MaintenanceShell> _shell;
    QPlainTextEdit* _text;
    TerminalLinkSign* _link;
    QString _terminal;
    bool _connected = false;
};

// The command line in the pane's status line: one text field and a send button.
class ComputerControlsOverlay : public QWidget {
    Q_OBJECT
public:
    ComputerControlsOverlay(std::shared_ptr<MaintenanceShell> shell, std::shared_ptr<MaintenanceAccounts> accounts,
                            QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    void send();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<MaintenanceShell> _shell;
    std::shared_ptr<MaintenanceAccounts> _accounts;
    QLineEdit* _field;
    QToolButton* _send;
};
