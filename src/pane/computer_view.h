#pragma once

#include "maintenance/computer_panel_model.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One command card: leading icon or back arrow, title, subtitle and trailing icon, in the card's
// colour, grey and inert while disabled.
class ComputerCardView : public QAbstractButton {
    Q_OBJECT
public:
    ComputerCardView(int index, QWidget* parent);
    void setCard(const ComputerCard& card, QString leading, QString trailing, bool keepTrailingWhenDisabled);
    const ComputerCard& card() const { return _card; }
    QSize sizeHint() const override;
    // The back arrow in place of the leading icon, shown while a step card is open.
    QToolButton* backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int _index;
    ComputerCard _card;
    QString _leading;
    QString _trailing;
    bool _keepTrailing = false;
    QToolButton* _back;
};

// The computer panel: header, status box and the sixteen command cards over ComputerPanelModel,
// in a scrollable column.
class ComputerView : public QWidget {
    Q_OBJECT
public:
    explicit ComputerView(MaintenanceServices services, QWidget* parent = nullptr);
    ~ComputerView() override;

    ComputerPanelModel& model() const { return *_model; }
    ComputerCardView* card(int index) const { return _cards.value(index); }
    QLineEdit* apField() const { return _apField; }
    QLineEdit* homeField() const { return _homeField; }
    QLineEdit* nameField() const { return _nameField; }
    QScrollArea* scrollArea() const { return _scroll; }

private:
    void rebuild();
    void buildStatusBox(QVBoxLayout* layout);
    void pickTime(bool off);

    std::unique_ptr<ComputerPanelModel> _model;
    QScrollArea* _scroll;
    QLabel* _headerIcon = nullptr;
    QList<QLabel*> _statusValues;
    QList<ComputerCardView*> _cards;
    QWidget* _apBox = nullptr;
    QLineEdit* _apField = nullptr;
    QPushButton* _apEye = nullptr;
    QWidget* _homeBox = nullptr;
    QWidget* _homeChips = nullptr;
    QLineEdit* _homeField = nullptr;
    QPushButton* _homeEye = nullptr;
    QWidget* _onlineBox = nullptr;
    QLineEdit* _nameField = nullptr;
    QLabel* _nameErrorLabel = nullptr;
    QLabel* _relinkText = nullptr;
    QPushButton* _makeNew = nullptr;
    QPushButton* _offChip = nullptr;
    QPushButton* _onChip = nullptr;
    QPushButton* _scheduleToggle = nullptr;
    QStringList _shownChips;
};
