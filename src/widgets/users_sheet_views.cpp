/*
 * Keeps two lists of users in step with their models. Each widget owns a model, connects its
 * changed signal to rebuild and calls rebuild once itself; rebuild clears the old rows and makes
 * new ones from the model's present state, so no row is updated in place. Clicks go the other way,
 * to the model's lend, dismiss, takeBack or refresh, and the view alters only with the next
 * changed. UsersList embeds a ControlRequestList, which has a model of its own.
 */
#include "widgets/users_sheet_views.h"

#include "shell/users_sheet_model.h"
#include "widgets/account_view_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace account_views;

namespace {

QString iconText(UsersListModel::Icon icon) {
    switch (icon) {
    case UsersListModel::Icon::controller:
        return QStringLiteral("🎮");
    case UsersListModel::Icon::key:
        return QStringLiteral("🔑");
    case UsersListModel::Icon::person:
        return QStringLiteral("👤");
    case UsersListModel::Icon::eye:
        return QStringLiteral("👁");
    }
    // Reached only by a value outside the enumerators; the icon label is then empty.
    return {};
}

} // namespace

ControlRequestList::ControlRequestList(VantrelClient& client, QWidget* parent)
    : QWidget(parent), _model(new ControlRequestListModel(client, this)), _rows(new QVBoxLayout(this)) {
    _rows->setContentsMargins(0, 0, 0, 0);
    connect(_model, &ChangeNotifier::changed, this, &ControlRequestList::rebuild);
    rebuild();
}

void ControlRequestList::rebuild() {
    clear(_rows);
    const bool busy = _model->busy();
    for (const ControlRequestListModel::Row& row : _model->rows()) {
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label(QStringLiteral("🔑 ") + row.text, line), 1);
        // A copy for the closures below, which outlive this loop's reference to the row.
        const QString name = row.name;
        if (row.canLend) layout->addWidget(button(QStringLiteral("Lend"), line, !busy, [this, name] { _model->lend(name); }));
        layout->addWidget(button(QStringLiteral("Dismiss"), line, !busy, [this, name] { _model->dismiss(name); }));
        _rows->addWidget(line);
    }
    setVisible(_model->isShown());
    QPointer<ControlRequestListModel> model(_model);
    // Put off to the event loop, so markSeen runs after this rebuild and the signal that led to it
    // are over. The timer is dropped if the list is destroyed first, and the QPointer covers the
    // model.
    QTimer::singleShot(0, this, [model] {
        if (model) model->markSeen();
    });
}

UsersList::UsersList(VantrelClient& client, QWidget* parent)
    : QWidget(parent), _model(new UsersListModel(client, this)), _top(new QVBoxLayout), _rows(new QVBoxLayout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // _top and _rows are made without a parent and pass to the outer layout through addLayout.
    // Both must exist before the first rebuild, which clears and fills them.
    layout->addLayout(_top);
    // Stands outside _top and _rows, so UsersList::rebuild, which clears just those two, leaves it
    // and its model alone.
    layout->addWidget(new ControlRequestList(client, this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addLayout(_rows);
    layout->addStretch();
    connect(_model, &ChangeNotifier::changed, this, &UsersList::rebuild);
    rebuild();
}

void UsersList::rebuild() {
    clear(_top);
    clear(_rows);
    const bool busy = _model->busy();
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(label(QStringLiteral("👥 ") + _model->header(), header), 1);
    // Enabled even while the model is busy, unlike "Lend" and "Take back".
    QPushButton* refresh = button(QStringLiteral("⟳"), header, true, [this] { _model->refresh(); });
    refresh->setToolTip(QStringLiteral("Refresh"));
    headerLayout->addWidget(refresh);
    _top->addWidget(header);
    // The model returns an empty optional for a line that does not apply, and the line is then
    // left out; the lent line, the hint and the waiting text below work the same way.
    if (const auto text = _model->nobodyInControl()) _top->addWidget(label(*text, this));
    if (const auto lent = _model->lentLine()) {
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(label(QStringLiteral("🔑 ") + *lent, line), 1);
        if (_model->showsTakeBack())
            lineLayout->addWidget(button(QStringLiteral("Take back"), line, !busy, [this] { _model->takeBack(); }));
        _top->addWidget(line);
    }
    if (const auto hint = _model->lendHint()) _top->addWidget(label(*hint, this, QStringLiteral("color: #aaa;")));
    // Goes into _rows ahead of the tiles, so it stands below the request list and the divider.
    if (const auto waiting = _model->waitingText()) _rows->addWidget(label(*waiting, this));
    for (const UsersListModel::Row& row : _model->rows()) {
        auto* tile = new QWidget(this);
        tile->setObjectName(QStringLiteral("userRow"));
        auto* tileLayout = new QHBoxLayout(tile);
        tileLayout->setContentsMargins(0, 2, 0, 2);
        tileLayout->addWidget(label(iconText(row.icon), tile,
                                    row.icon == UsersListModel::Icon::controller ? QStringLiteral("color: #ffd600;")
                                                                                 : QStringLiteral("color: #9e9e9e;")));
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(row.title, tile));
        if (!row.subtitle.isEmpty()) texts->addWidget(label(row.subtitle, tile, QStringLiteral("color: #aaa;")));
        tileLayout->addLayout(texts, 1);
        const QString name = row.name;
        if (row.canLend) tileLayout->addWidget(button(QStringLiteral("Lend"), tile, !busy, [this, name] { _model->lend(name); }));
        _rows->addWidget(tile);
    }
}
