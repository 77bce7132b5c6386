/*
 * Draws the computer panel as a scrolling column of command cards and keeps it matched to a
 * ComputerPanelModel. Clicks and edited text go to the model; the model answers with its changed
 * signal, and one rebuild pass then copies its state back into the widgets. The view keeps little
 * state of its own, such as the network chips last shown. The constructor must create the widgets
 * before the first rebuild, and the destructor closes the model while they still exist. A card has
 * the same index in the model, the icon list and the view.
 */
#include "pane/computer_view.h"

#include "widgets/colour_opacity.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both the minimum height and the height hint of a card. The text bands in paintEvent fit it: the
// subtitle gets 64 - 30 = 34 pixels, from y 26 down to 60.
constexpr int kComputerCardHeight = 64;
const QString kComputerBlockedSign = QStringLiteral("⊘");

// The position in the list is the card index, so reordering the cards means reordering the icons
// too. value() gives an empty string for an index past the end, so a card without an icon draws
// none instead of failing.
QString computerLeadingIcon(int index) {
    static const QStringList icons = {
        QStringLiteral("↻"), QStringLiteral("⌁"), QStringLiteral("✕"), QStringLiteral("▶"),
        QStringLiteral("▭"), QStringLiteral("▣"), QStringLiteral("◉"), QStringLiteral("○"),
        QStringLiteral("⇅"), QStringLiteral("⌂"), QStringLiteral("☁"), QStringLiteral("⇩"),
        QStringLiteral("⚙"), QStringLiteral("◷"), QStringLiteral("↺"), QStringLiteral("⏏"),
    };
    return icons.value(index);
}

QLabel* computerSmallLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170); font-size: 12px;"));
    label->setWordWrap(true);
    return label;
}

QLineEdit* computerField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: #202028; color: white; border: 1px solid #555; "
                       "border-radius: 6px; padding: 4px; } QLineEdit:focus { border: 1px solid #ffd54a; }"));
    return field;
}

// Returns HTML, so it needs a label that shows rich text; whatever is appended to it is read as
// markup as well.
QString computerDot(bool filled, const char* colour) {
    return QStringLiteral("<span style='color:%1'>%2</span> ")
        .arg(QLatin1String(colour), filled ? QStringLiteral("●") : QStringLiteral("○"));
}

} // namespace

ComputerCardView::ComputerCardView(int index, QWidget* parent)
    : QAbstractButton(parent), _index(index), _back(new QToolButton(this)) {
    setObjectName(QStringLiteral("computer-card-%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kComputerCardHeight);
    _back->setText(QStringLiteral("←"));
    _back->setAutoRaise(true);
    _back->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 18px; }"));
    // Hidden explicitly, so showing the card does not show the arrow with it; rebuild turns it on
    // while a step is open.
    _back->hide();
}

void ComputerCardView::setCard(const ComputerCard& card, QString leading, QString trailing,
                               bool keepTrailingWhenDisabled) {
    _card = card;
    _leading = std::move(leading);
    _trailing = std::move(trailing);
    _keepTrailing = keepTrailingWhenDisabled;
    // Disabling the button is what blocks the clicks: a disabled card emits no clicked signal for
    // the mouse or keyboard, so tapCard is not reached. It also disables the back arrow, which is
    // a child of the card.
    setEnabled(card.enabled);
    setToolTip(card.title);
    update();
}

QSize ComputerCardView::sizeHint() const {
    return {320, kComputerCardHeight};
}

void ComputerCardView::resizeEvent(QResizeEvent*) {
    // Centred by hand because the card has no layout: at height 64 the arrow spans y 16 to 48, and
    // x 6 to 38 keeps it left of the text at 48.
    _back->setGeometry(6, (height() - 32) / 2, 32, 32);
}

void ComputerCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = _card.enabled ? ComputerPanelModel::commandColor(_index) : QColor(0x70, 0x70, 0x70);
    // A 2 pixel focus pen reaches one pixel to either side of its path, so the box is inset by one
    // to keep the border from being clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(hasFocus() ? QColor(0xff, 0xd5, 0x4a) : withOpacity(colour, 0.8), hasFocus() ? 2 : 1));
    p.setBrush(withOpacity(colour, 0.12));
    p.drawRoundedRect(box, 10, 10);

    QFont font = p.font();
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(colour);
    // The back arrow takes over this spot while it is visible, and drawing the icon too would show
    // both on top of each other.
    if (!_back->isVisible()) p.drawText(QRectF(8, 0, 32, height()), Qt::AlignCenter, _leading);

    const double textLeft = 48, textRight = width() - 44;
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(_card.enabled ? Qt::white : whiteAt(54));
    p.drawText(QRectF(textLeft, 6, textRight - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(_card.title, Qt::ElideRight, int(textRight - textLeft)));
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(whiteAt(_card.enabled ? 70 : 38));
    p.drawText(QRectF(textLeft, 26, textRight - textLeft, height() - 30),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _card.subtitle);

    const QRectF trailing(width() - 40, 0, 32, height());
    // Busy wins over the other trailing signs, even on a disabled card, hence the early return.
    if (_card.busy) {
        p.setPen(QPen(colour, 2.5));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // this starts at twelve and sweeps 270 degrees, leaving the upper right quarter open.
        p.drawArc(trailing.center().x() - 9, trailing.center().y() - 9, 18, 18, 90 * 16, 270 * 16);
        return;
    }
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(_card.enabled ? colour : whiteAt(38));
    // A disabled card shows the blocked sign unless the caller asked to keep its own, which
    // rebuild does for the access point card alone.
    p.drawText(trailing, Qt::AlignCenter, _card.enabled || _keepTrailing ? _trailing : kComputerBlockedSign);
}

ComputerView::ComputerView(MaintenanceServices services, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<ComputerPanelModel>(std::move(services))),
      _scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("ComputerView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ComputerView { background: #141418; } QLabel { color: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("computerContent"));
    content->setStyleSheet(QStringLiteral("#computerContent { background: #141418; }"));
    _scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    // The column scrolls rather than squeezing its rows.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* header = new QHBoxLayout;
    _headerIcon = new QLabel(QStringLiteral("⌨"), content);
    _headerIcon->setStyleSheet(QStringLiteral("font-size: 22px;"));
    auto* title = new QLabel(QStringLiteral("Computer Controls"), content);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    header->addWidget(_headerIcon);
    header->addWidget(title, 1);
    layout->addLayout(header);
    buildStatusBox(layout);

    // Adds the rows from top to bottom. The entry boxes go in before their card and so sit above
    // it, while the schedule buttons go in after theirs. Appending one card per pass keeps
    // _cards[i] the card with index i.
    for (int i = 0; i < ComputerPanelModel::kCardCount; ++i) {
        if (i == ComputerPanelModel::accessPointCredentials) {
            _apBox = new QWidget(content);
            auto* box = new QGridLayout(_apBox);
            box->setContentsMargins(0, 0, 0, 0);
            _apField = computerField(_apBox);
            _apField->setObjectName(QStringLiteral("apField"));
            _apEye = new QPushButton(QStringLiteral("Show"), _apBox);
            // No member points to this caption: rebuild looks it up at row 0, column 0 and casts
            // it to QLabel, so the cell must keep holding a label.
            box->addWidget(computerSmallLabel(QString(), _apBox), 0, 0, 1, 2);
            box->addWidget(_apField, 1, 0);
            box->addWidget(_apEye, 1, 1);
            layout->addWidget(_apBox);
            // textEdited fires for the user's typing but not for setText, so the text that rebuild
            // writes back does not return to the model as a new edit.
            connect(_apField, &QLineEdit::textEdited, _model.get(), &ComputerPanelModel::setApField);
            connect(_apField, &QLineEdit::returnPressed, _model.get(), &ComputerPanelModel::handleApConfigButtonPress);
            connect(_apEye, &QPushButton::clicked, _model.get(), &ComputerPanelModel::toggleApPasswordHidden);
        } else if (i == ComputerPanelModel::homeWifi) {
            _homeBox = new QWidget(content);
            auto* box = new QGridLayout(_homeBox);
            box->setContentsMargins(0, 0, 0, 0);
            _homeChips = new QWidget(_homeBox);
            new QHBoxLayout(_homeChips);
            _homeChips->layout()->setContentsMargins(0, 0, 0, 0);
            _homeField = computerField(_homeBox);
            _homeField->setObjectName(QStringLiteral("homeField"));
            _homeEye = new QPushButton(QStringLiteral("Show"), _homeBox);
            box->addWidget(_homeChips, 0, 0, 1, 2);
            box->addWidget(computerSmallLabel(QString(), _homeBox), 1, 0, 1, 2);
            box->addWidget(_homeField, 2, 0);
            box->addWidget(_homeEye, 2, 1);
            layout->addWidget(_homeBox);
            connect(_homeField, &QLineEdit::textEdited, _model.get(), &ComputerPanelModel::setHomeField);
            connect(_homeField, &QLineEdit::returnPressed, _model.get(),
                    &ComputerPanelModel::handleHomeWifiButtonPress);
            connect(_homeEye, &QPushButton::clicked, _model.get(), &ComputerPanelModel::toggleHomePasswordHidden);
        } else if (i == ComputerPanelModel::goOnlineCard) {
            _onlineBox = new QWidget(content);
            auto* box = new QVBoxLayout(_onlineBox);
            box->setContentsMargins(0, 0, 0, 0);
            _relinkText = computerSmallLabel(QString(), _onlineBox);
            // Three wrapped lines: the scrolling column does not ask a label for its height by width.
            _relinkText->setMinimumHeight(3 * _relinkText->fontMetrics().lineSpacing() + 6);
            _makeNew = new QPushButton(QStringLiteral("Make it a new telescope instead"), _onlineBox);
            _makeNew->setFlat(true);
            _makeNew->setStyleSheet(QStringLiteral("color: #8ab4ff; text-align: left;"));
            // Must stay the first item of the box, since rebuild hides it through itemAt(0)
            // outside the naming step.
            box->addWidget(computerSmallLabel(QStringLiteral("Telescope name"), _onlineBox));
            _nameField = computerField(_onlineBox);
            _nameField->setObjectName(QStringLiteral("nameField"));
            _nameField->setMaxLength(ComputerPanelModel::kNameFieldLimit);
            box->addWidget(_nameField);
            _nameErrorLabel = computerSmallLabel(QString(), _onlineBox);
            _nameErrorLabel->setStyleSheet(QStringLiteral("color: #ff7070; font-size: 12px;"));
            box->addWidget(_nameErrorLabel);
            box->addWidget(_relinkText);
            box->addWidget(_makeNew);
            layout->addWidget(_onlineBox);
            connect(_nameField, &QLineEdit::textEdited, _model.get(), &ComputerPanelModel::setNameField);
            connect(_nameField, &QLineEdit::returnPressed, _model.get(),
                    &ComputerPanelModel::handleGoOnlineButtonPress);
            connect(_makeNew, &QPushButton::clicked, _model.get(), &ComputerPanelModel::handleGoOnlineMakeNew);
        }
        auto* card = new ComputerCardView(i, content);
        _cards << card;
        layout->addWidget(card);
        connect(card, &QAbstractButton::clicked, this, [this, i] { _model->tapCard(i); });
        // Only these three cards have steps to go back through; rebuild keeps the arrow hidden on
        // the rest, so no other index needs a case.
        connect(card->backButton(), &QToolButton::clicked, this, [this, i] {
            if (i == ComputerPanelModel::accessPointCredentials) _model->handleApConfigBackPress();
            if (i == ComputerPanelModel::homeWifi) _model->handleHomeWifiBackPress();
            if (i == ComputerPanelModel::goOnlineCard) _model->handleGoOnlineBackPress();
        });
        if (i == ComputerPanelModel::powerSchedule) {
            auto* row = new QHBoxLayout;
            _offChip = new QPushButton(content);
            _offChip->setObjectName(QStringLiteral("scheduleOff"));
            _onChip = new QPushButton(content);
            _onChip->setObjectName(QStringLiteral("scheduleOn"));
            _scheduleToggle = new QPushButton(content);
            _scheduleToggle->setObjectName(QStringLiteral("scheduleToggle"));
            row->addWidget(_offChip);
            row->addWidget(_onChip);
            row->addStretch(1);
            row->addWidget(_scheduleToggle);
            layout->addLayout(row);
            connect(_offChip, &QPushButton::clicked, this, [this] { pickTime(true); });
            connect(_onChip, &QPushButton::clicked, this, [this] { pickTime(false); });
            connect(_scheduleToggle, &QPushButton::clicked, _model.get(), &ComputerPanelModel::toggleSchedule);
        }
    }
    layout->addStretch(1);
    connect(_model.get(), &ChangeNotifier::changed, this, &ComputerView::rebuild);
    // Runs once everything above exists, because rebuild dereferences the boxes, fields and
    // schedule buttons without null checks.
    rebuild();
    // Opened on the next turn: opening reports on the pane's status line, which rebuilds the pane
    // that is creating this view.
    QMetaObject::invokeMethod(_model.get(), &ComputerPanelModel::open, Qt::QueuedConnection);
}

ComputerView::~ComputerView() {
    // In the destructor body the child widgets and members are still alive, so a change the model
    // reports while closing can still be handled by rebuild.
    _model->close();
}

void ComputerView::buildStatusBox(QVBoxLayout* layout) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("computerStatus"));
    box->setStyleSheet(
        QStringLiteral("#computerStatus { border: 1px solid rgba(255,255,255,90); border-radius: 8px; }"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(10, 6, 10, 6);
    // The row number is the index into _statusValues, so rebuild's fixed indices 0 to 4 depend on
    // this order.
    const QStringList labels = {QStringLiteral("Server:"), QStringLiteral("Host:"), QStringLiteral("Server Status:"),
                                QStringLiteral("SSH Status:"), QStringLiteral("SBC Type:")};
    for (int row = 0; row < labels.size(); ++row) {
        grid->addWidget(computerSmallLabel(labels[row], box), row, 0);
        auto* value = new QLabel(box);
        value->setObjectName(QStringLiteral("computerStatus%1").arg(row));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Rich text is set rather than detected, so the coloured dots work and plain values must
        // be escaped before they go in.
        value->setTextFormat(Qt::RichText);
        grid->addWidget(value, row, 1);
        _statusValues << value;
    }
    layout->addWidget(box);
}

// Copies the model's state into the widgets after a change, with no record of what changed. It can
// run while the user types, so steps that would disturb the user compare first and skip equal
// values.
void ComputerView::rebuild() {
    const ComputerPanelModel& m = *_model;
    _headerIcon->setStyleSheet(
        QStringLiteral("font-size: 22px; color: %1;").arg(m.deviceLinkUp() ? "#4caf50" : "#888888"));
    // Escaped because the label reads HTML: in a name such as a<b the end would otherwise be taken
    // for the start of a tag.
    _statusValues[0]->setText(m.connectionName().toHtmlEscaped());
    _statusValues[1]->setText(m.host().toHtmlEscaped());
    _statusValues[2]->setText(m.deviceLinkUp() ? computerDot(true, "#4caf50") + QStringLiteral("Connected")
                                               : computerDot(false, "#f44336") + QStringLiteral("Disconnected"));
    _statusValues[3]->setText(m.sshUp() ? computerDot(true, "#2196f3") + QStringLiteral("Available")
                                        : computerDot(false, "#ff9800") + QStringLiteral("Not Ready"));
    const char* boardColour = m.boardType() == BoardType::raspberryPi ? "#4caf50"
                              : m.boardType() == BoardType::bananaPi  ? "#ff9800"
                                                                      : "#ffffff";
    _statusValues[4]->setText(QStringLiteral("<span style='color:%1'>%2</span>")
                                  .arg(QLatin1String(boardColour), m.boardTypeText().toHtmlEscaped()));

    const QList<ComputerCard> cards = m.cards();
    for (int i = 0; i < cards.size(); ++i) {
        QString trailing = QStringLiteral("→");
        QString leading = computerLeadingIcon(i);
        bool back = false;
        if (i == ComputerPanelModel::accessPointCredentials) {
            // Any step but idle offers the way back. The trailing sign is a pencil when idle, →
            // while the SSID is entered and ➤ in whatever step follows.
            back = m.apStep() != ApConfigStep::idle;
            trailing = m.apStep() == ApConfigStep::idle           ? QStringLiteral("✎")
                       : m.apStep() == ApConfigStep::enteringSsid ? QStringLiteral("→")
                                                                  : QStringLiteral("➤");
        } else if (i == ComputerPanelModel::homeWifi) {
            back = m.homeStep() != HomeWifiStep::idle;
            trailing = m.homeStep() == HomeWifiStep::enteringPassword ? QStringLiteral("➤") : QStringLiteral("→");
        } else if (i == ComputerPanelModel::goOnlineCard) {
            back = m.onlineStep() != GoOnlineStep::idle;
            trailing = back ? QStringLiteral("➤") : QStringLiteral("→");
        } else if (i == ComputerPanelModel::powerSchedule) {
            // The card itself shows no sign, because the toggle in the row below it shows the
            // state; while disabled it still gets the blocked sign from paintEvent.
            trailing = QString();
        }
        _cards[i]->backButton()->setVisible(back);
        _cards[i]->backButton()->setEnabled(m.sshUp());
        _cards[i]->setCard(cards[i], leading, trailing, i == ComputerPanelModel::accessPointCredentials);
    }

    _apBox->setVisible(m.apStep() != ApConfigStep::idle);
    const bool apPassword = m.apStep() == ApConfigStep::enteringPassword;
    static_cast<QLabel*>(static_cast<QGridLayout*>(_apBox->layout())->itemAtPosition(0, 0)->widget())
        ->setText(apPassword ? QStringLiteral("New Password") : QStringLiteral("New SSID"));
    _apField->setPlaceholderText(apPassword ? QStringLiteral("Enter new Password") : QStringLiteral("Enter new SSID"));
    // The hidden flag counts only in the password step, so an SSID stays readable even while the
    // flag is set.
    _apField->setEchoMode(apPassword && m.apPasswordHidden() ? QLineEdit::Password : QLineEdit::Normal);
    _apEye->setVisible(apPassword);
    _apEye->setText(m.apPasswordHidden() ? QStringLiteral("Show") : QStringLiteral("Hide"));
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // field already holds the model's text.
    if (_apField->text() != m.apField()) _apField->setText(m.apField());

    _homeBox->setVisible(m.homeStep() != HomeWifiStep::idle);
    const bool homePassword = m.homeStep() == HomeWifiStep::enteringPassword;
    static_cast<QLabel*>(static_cast<QGridLayout*>(_homeBox->layout())->itemAtPosition(1, 0)->widget())
        ->setText(homePassword ? QStringLiteral("Password (empty for an open network)") : QStringLiteral("Wi-Fi name"));
    _homeField->setEchoMode(homePassword && m.homePasswordHidden() ? QLineEdit::Password : QLineEdit::Normal);
    _homeEye->setVisible(homePassword);
    _homeEye->setText(m.homePasswordHidden() ? QStringLiteral("Show") : QStringLiteral("Hide"));
    if (_homeField->text() != m.homeField()) _homeField->setText(m.homeField());
    // Suggestions belong to the name step; in other steps the list is empty, which also clears the
    // old buttons below.
    const QStringList chips = m.homeStep() == HomeWifiStep::enteringSsid ? m.nearbySsids() : QStringList();
    // The buttons are replaced only when the list differs, so a rebuild that runs during a chip's
    // own click leaves that chip alive as long as the list is the same.
    if (chips != _shownChips) {
        _shownChips = chips;
        QLayout* chipRow = _homeChips->layout();
        // takeAt hands over the layout item but leaves the widget to its parent, so both have to
        // be deleted.
        while (QLayoutItem* item = chipRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& ssid : chips) {
            auto* chip = new QPushButton(ssid, _homeChips);
            connect(chip, &QPushButton::clicked, this, [this, ssid] { _model->setHomeField(ssid); });
            chipRow->addWidget(chip);
        }
    }
    _homeChips->setVisible(!chips.isEmpty());

    const GoOnlineStep online = m.onlineStep();
    _onlineBox->setVisible(online != GoOnlineStep::idle);
    const bool naming = online == GoOnlineStep::naming;
    _nameField->setVisible(naming);
    _onlineBox->layout()->itemAt(0)->widget()->setVisible(naming);
    _nameErrorLabel->setVisible(naming && m.nameError());
    _nameErrorLabel->setText(m.nameError().value_or(QString()));
    if (_nameField->text() != m.nameField()) _nameField->setText(m.nameField());
    const bool relink = online == GoOnlineStep::relinkConfirm;
    _relinkText->setVisible(relink);
    _makeNew->setVisible(relink);
    // Without an existing setup there is no name to quote, so the label keeps its former text.
    if (relink && m.existingSetup())
        _relinkText->setText(QStringLiteral("This Korvo is linked as \"") + m.existingSetup()->name +
                             QStringLiteral("\". Linking it again gives it a new key, which also brings back a Korvo "
                                            "that stays offline."));

    // A running save locks all three buttons; with SSH up they react again once scheduleSaving()
    // turns false.
    const bool scheduleReacts = m.sshUp() && !m.scheduleSaving();
    _offChip->setText(QStringLiteral("Off\n") + formatHm(m.offTime()));
    _onChip->setText(QStringLiteral("On\n") + formatHm(m.onTime()));
    _scheduleToggle->setText(m.scheduleEnabled() ? QStringLiteral("◉") : QStringLiteral("○"));
    for (QPushButton* button : {_offChip, _onChip, _scheduleToggle})
        button->setEnabled(scheduleReacts);
}

void ComputerView::pickTime(bool off) {
    const TimeOfDay current = off ? _model->offTime() : _model->onTime();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(off ? QStringLiteral("Pi off time") : QStringLiteral("Pi on time"));
    auto* layout = new QVBoxLayout(dialog);
    auto* edit = new QTimeEdit(QTime(current.hour, current.minute), dialog);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setObjectName(QStringLiteral("schedulePicker"));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The dialog stays open after this method returns, so the answer checks through a QPointer
    // that the model still exists.
    QPointer<ComputerPanelModel> model(_model.get());
    // The time field is still valid here: deleting on close is deferred to the event loop, after
    // accepted has been emitted. Cancel emits rejected instead, so the schedule stays as it was.
    connect(dialog, &QDialog::accepted, this, [model, edit, off] {
        if (model) model->pickedScheduleTime(off, {edit->time().hour(), edit->time().minute()});
    });
    dialog->open();
    edit->setFocus();
    edit->setCurrentSection(QDateTimeEdit::HourSection);
}
