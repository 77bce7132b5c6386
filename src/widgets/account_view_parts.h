#pragma once

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <functional>

// Small pieces the account views build their rows from. Every text from outside is plain text.
namespace account_views {

// Drops control characters (code points below 32, and 127) from what is typed or pasted into a
// one-line field: a pasted line break or bell never reaches the model.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        QString kept;
        kept.reserve(input.size());
        int keptBeforeCursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            const ushort code = input.at(i).unicode();
            if (code < 32 || code == 127) continue;
            kept += input.at(i);
            if (i < pos) ++keptBeforeCursor;
        }
        if (kept.size() != input.size()) {
            input = kept;
            pos = keptBeforeCursor;
        }
        return Acceptable;
    }
};

// The field limits: each fits what the account server takes, with room for spaces that are
// trimmed before a check. Chat lines keep their own limit of 240 UTF-8 bytes.
constexpr int kUsernameMaxLength = 64;
constexpr int kPasswordMaxLength = 128;
constexpr int kNameMaxLength = 40;
constexpr int kEmailMaxLength = 254;
constexpr int kPhoneMaxLength = 32;
constexpr int kCityMaxLength = 100;

// A one-line field without control characters, and at most maxLength characters when given.
inline void singleLine(QLineEdit* edit, int maxLength = 0) {
    edit->setValidator(new SingleLineValidator(edit));
    if (maxLength > 0) edit->setMaxLength(maxLength);
}

inline QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

// A compact outlined button, 30 pixels high.
inline QPushButton* button(const QString& text, QWidget* parent, bool enabled, std::function<void()> onPress) {
    auto* b = new QPushButton(text, parent);
    b->setFixedHeight(30);
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #777; border-radius: 6px; padding: 0 8px; }"
                                    "QPushButton:disabled { color: #666; border-color: #444; }"));
    b->setEnabled(enabled);
    QObject::connect(b, &QPushButton::clicked, b, [onPress = std::move(onPress)] {
        if (onPress) onPress();
    });
    return b;
}

// Removes every row of a layout; the widgets go at the next turn, so a row's own button may
// trigger the rebuild.
inline void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item.
        if (QLayout* inner = item->layout()) {
            clear(inner);
            delete inner;
            continue;
        }
        delete item;
    }
}

} // namespace account_views
