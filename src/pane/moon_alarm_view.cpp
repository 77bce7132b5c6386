/*
 * Shows the moon alarm's switch and minutes field and keeps both in step with the model. A click
 * or typed digits go only to the model; its changed signal then runs rebuild, which writes the
 * model's values back to the two controls. The switch therefore never flips by itself: what it
 * shows is what the model last reported.
 */
#include "pane/moon_alarm_view.h"

#include "widgets/colour_opacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QColor kMoonAlarmYellow(0xFF, 0xEB, 0x3B);

} // namespace

MoonAlarmSwitchTile::MoonAlarmSwitchTile(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(52);
    setAccessibleName(QStringLiteral("Rise Set Alarm"));
}

// Changes the look only and emits nothing, so rebuild can call it without setting off another
// toggle.
void MoonAlarmSwitchTile::setOn(bool on) {
    _on = on;
    update();
}

void MoonAlarmSwitchTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = _on ? withOpacity(kMoonAlarmYellow, 0.7) : QColor(0x9E, 0x9E, 0x9E);
    QFont small = font();
    small.setPointSizeF(9);
    p.setFont(small);
    p.setPen(accent);
    p.drawText(QRectF(0, 2, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Rise Set Alarm"));
    QFont state = font();
    state.setPointSizeF(13);
    p.setFont(state);
    p.setPen(_on ? kMoonAlarmYellow : QColor(0xBD, 0xBD, 0xBD));
    p.drawText(QRectF(0, 20, width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
               _on ? QStringLiteral("On") : QStringLiteral("Off"));
    // Focus makes the line thicker and full yellow even while the alarm is off, so keyboard users
    // can see where they are.
    p.setPen(QPen(hasFocus() ? kMoonAlarmYellow : accent, hasFocus() ? 2.0 : 1.0));
    p.drawLine(QPointF(0, height() - 1.5), QPointF(width(), height() - 1.5));
}

MoonAlarmView::MoonAlarmView(QWidget* parent)
    : QWidget(parent), _switch(new MoonAlarmSwitchTile(this)), _leadTime(new QLineEdit(this)) {
    setObjectName(QStringLiteral("MoonAlarmView"));
    auto* title = new QLabel(QStringLiteral("Moon Rise Set Alarm"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #d0d0d0; font-size: 16pt;"));

    auto* fieldLabel = new QLabel(QStringLiteral("Alert Minutes Before"), this);
    fieldLabel->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 9pt;"));
    // Allows zero to four digits; the empty text must pass so that the field can be cleared while
    // typing.
    _leadTime->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), _leadTime));
    _leadTime->setInputMethodHints(Qt::ImhDigitsOnly);
    _leadTime->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; font-size: 13pt; background: transparent; border: none; "
                       "border-bottom: 1px solid #9e9e9e; } QLineEdit:focus { border-bottom: 2px solid #ffeb3b; }"));
    auto* suffix = new QLabel(QStringLiteral("min"), this);
    suffix->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 11pt;"));
    auto* field = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(2);
    fieldLayout->addWidget(fieldLabel);
    auto* entry = new QHBoxLayout;
    entry->addWidget(_leadTime, 1);
    entry->addWidget(suffix);
    fieldLayout->addLayout(entry);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(_switch, 1);
    row->addWidget(field, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addLayout(row);

    connect(_switch, &QAbstractButton::clicked, this, [this] { _model.toggleAlarm(!_model.alarmEnabled()); });
    // textEdited fires for the user's typing but not for setText, so rebuild cannot feed its own
    // text back to the model.
    connect(_leadTime, &QLineEdit::textEdited, this, [this](const QString& text) { _model.onLeadTimeChanged(text); });
    connect(&_model, &ChangeNotifier::changed, this, &MoonAlarmView::rebuild);
    // Comes after the connections, so that a change raised while loading already reaches rebuild.
    _model.loadAlarmSetting();
}

void MoonAlarmView::rebuild() {
    _switch->setOn(_model.alarmEnabled());
    // setText moves the cursor to the end, so equal text is left alone; otherwise typing in the
    // middle of the number would make the cursor jump.
    if (_leadTime->text() != _model.leadTimeText()) _leadTime->setText(_model.leadTimeText());
}
