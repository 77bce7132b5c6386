/*
 * Shows one catalogue as a stack of four pages (loading, failure, empty, list), with refresh()
 * picking the page from the model's state whenever the model reports a change. Loading starts from
 * the first show or the Retry button. The delegate reads each row straight from the model as it
 * paints, so the item model in between holds little more than a row count. Clicks and keys both
 * end in the model's handleTap, and the scroll offset is saved under the model's identity once it
 * has first been restored.
 */
#include "widgets/catalogue_list_view.h"

#include "widgets/object_panel_controls.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The list's rows as a Qt item model: texts are formatted only for the rows painted.
class CatalogueListItems : public QAbstractListModel {
public:
    explicit CatalogueListItems(CatalogueListModel& model, QObject* parent) : QAbstractListModel(parent), _model(model) {}
    // Answers with the count taken at the last reset, not the model's live one: Qt's view must not
    // see rows appear or vanish outside a reset.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : _shown; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The delegate paints from the model and not from this role; the title serves
        // accessibility and the view's type-to-find.
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return _model.row(index.row()).title;
        return {};
    }
    void reset() {
        beginResetModel();
        // The count has to change between the begin and end calls, so that the view drops its old
        // indexes before it sees the new number.
        _shown = _model.count();
        endResetModel();
    }
    void marksChanged() {
        // Every row is announced, since the marks may have moved between any two of them. With no
        // rows there is no valid first or last index to name.
        if (_shown > 0) Q_EMIT dataChanged(index(0), index(_shown - 1));
    }
    CatalogueListModel& model() const { return _model; }

private:
    CatalogueListModel& _model;
    int _shown = 0;
};

namespace {

class CatalogueListDelegate : public QStyledItemDelegate {
public:
    CatalogueListDelegate(CatalogueListItems& items, QObject* parent) : QStyledItemDelegate(parent), _items(items) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, CatalogueListView::kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // One painter serves all the rows, hence the save and restore around the fonts, pens and
        // render hint set here.
        const CatalogueListModel& model = _items.model();
        const CatalogueListRow row = model.row(index.row());
        const bool selected = model.isSelected(index.row());
        const QRect r = option.rect.adjusted(4, 1, -4, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        // With selection switched off in the view, this brighter fill is what shows the keyboard's
        // current row; the tick and highlight colour come from the model's own selection.
        p->setBrush(option.state & QStyle::State_HasFocus ? QColor(255, 255, 255, 28) : QColor(255, 255, 255, 10));
        p->drawRoundedRect(r, 4, 4);
        int x = r.left() + 6;
        if (selected) {
            p->setPen(QPen(kObjectPanelHighlight, 2));
            const int cy = r.center().y();
            p->drawPolyline(QPolygon({QPoint(x, cy), QPoint(x + 4, cy + 4), QPoint(x + 11, cy - 5)}));
            // The tick is 11 pixels wide, so this leaves 7 between it and the title. Unselected
            // rows start their text at the edge.
            x += 18;
        }
        QFont base = option.font;
        QFont small = base;
        small.setPixelSize(11);
        QFont smallest = base;
        smallest.setPixelSize(10);
        QFont bold = base;
        bold.setPixelSize(13);
        bold.setBold(true);
        const QFontMetrics smallestMetrics(smallest);
        // The coordinate column is as wide as the longer of its two texts, measured per row, and
        // the other texts are cut short before it. With texts of 60 and 66 the width is 70; if
        // r.right() is 295, the left texts end at 217 and the column starts at 221.
        const int rightWidth =
            std::max(smallestMetrics.horizontalAdvance(QStringLiteral("RA: ") + row.ra),
                     smallestMetrics.horizontalAdvance(QStringLiteral("Dec: ") + row.dec)) + 4;
        const int textRight = r.right() - rightWidth - 8;
        const int top = r.top() + 4;

        p->setFont(bold);
        p->setPen(selected ? kObjectPanelHighlight : kObjectPanelText);
        const QFontMetrics boldMetrics(bold);
        const QString title = boldMetrics.elidedText(row.title, Qt::ElideRight, std::max(0, textRight - x));
        p->drawText(QPoint(x, top + boldMetrics.ascent()), title);
        // The subtitle follows the title as drawn, after any shortening. When the title fills its
        // whole space, subX lies 6 past textRight and the width of -6 is raised to 0.
        const int subX = x + boldMetrics.horizontalAdvance(title) + 6;
        p->setFont(small);
        const QFontMetrics smallMetrics(small);
        p->setPen(kObjectPanelText);
        // Shares the title's baseline, so the smaller text sits level with the bold one.
        p->drawText(QPoint(subX, top + boldMetrics.ascent()),
                    smallMetrics.elidedText(row.subtitle, Qt::ElideRight, std::max(0, textRight - subX)));
        p->setPen(kObjectPanelDim);
        p->drawText(QPoint(x, top + boldMetrics.height() + smallMetrics.ascent() + 2),
                    smallMetrics.elidedText(row.info, Qt::ElideRight, std::max(0, textRight - x)));

        p->setFont(smallest);
        p->setPen(kObjectPanelText);
        // One rectangle serves both coordinates: RA is aligned to its top and Dec to its bottom.
        const QRect right(r.right() - rightWidth - 4, r.top() + 4, rightWidth, r.height() - 8);
        p->drawText(right, Qt::AlignRight | Qt::AlignTop, QStringLiteral("RA: ") + row.ra);
        p->drawText(right, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Dec: ") + row.dec);
        p->restore();
    }

private:
    CatalogueListItems& _items;
};

// Enter and Space report the current row as a tap, as a click does.
class CatalogueListKeys : public QObject {
public:
    CatalogueListKeys(QListView* list, CatalogueListModel& model) : QObject(list), _list(list), _model(model) {}
    // Sits in front of the list's own key handling. Enter and Space are consumed even when there
    // is no current row; other keys pass through, so the arrows and paging still move the list.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
        if (_list->currentIndex().isValid()) _model.handleTap(_list->currentIndex().row());
        return true;
    }

private:
    QListView* _list;
    CatalogueListModel& _model;
};

QLabel* catalogueListLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return label;
}

} // namespace

CatalogueListView::CatalogueListView(CatalogueListKind kind, std::optional<DsoCatalogue> catalogue,
                                     CatalogueListModel::SelectionHandler onObjectSelected,
                                     DeepSkyRecord selectedObject, std::function<void()> onLoaded,
                                     std::shared_ptr<PageStorage> storage, QWidget* parent)
    : QWidget(parent), _model(new CatalogueListModel(kind, catalogue, std::move(onObjectSelected),
                                                     std::move(selectedObject), std::move(onLoaded), this)),
      _storage(std::move(storage)) {
    setObjectName(_model->viewName());
    _items = new CatalogueListItems(*_model, this);
    _stack = new QStackedLayout(this);

    _loadingPage = new QWidget(this);
    auto* loading = new QVBoxLayout(_loadingPage);
    auto* progress = new QProgressBar(_loadingPage);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    loading->addStretch();
    loading->addWidget(progress, 0, Qt::AlignHCenter);
    _loadingText = catalogueListLabel(_model->loadingTexts().join(QLatin1Char('\n')), _loadingPage);
    _loadingText->setVisible(!_model->loadingTexts().isEmpty());
    loading->addWidget(_loadingText);
    loading->addStretch();

    _failurePage = new QWidget(this);
    auto* failure = new QVBoxLayout(_failurePage);
    _failureText = catalogueListLabel(QString(), _failurePage);
    _retry = new QPushButton(QStringLiteral("Retry"), _failurePage);
    failure->addStretch();
    failure->addWidget(_failureText);
    failure->addWidget(_retry, 0, Qt::AlignHCenter);
    failure->addStretch();

    _emptyText = catalogueListLabel(QString(), this);

    _list = new QListView(this);
    _list->setModel(_items);
    _list->setItemDelegate(new CatalogueListDelegate(*_items, _list));
    // Lets the view measure one row and use that for all, which holds because the delegate's size
    // hint is constant.
    _list->setUniformItemSizes(true);
    // Makes the scroll bar's value a pixel offset, which is the unit saved and restored: 100 means
    // two rows down.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A permanent bar keeps the row width the same whether or not the rows overflow.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _list->installEventFilter(new CatalogueListKeys(_list, *_model));

    _stack->addWidget(_loadingPage);
    _stack->addWidget(_failurePage);
    _stack->addWidget(_emptyText);
    _stack->addWidget(_list);

    connect(_list, &QAbstractItemView::clicked, _model, [this](const QModelIndex& index) {
        _model->handleTap(index.row());
    });
    connect(_retry, &QPushButton::clicked, _model, [this] { _model->load(); });
    // The bar also moves when the rows are laid out, not only when the user scrolls;
    // saveScrollOffset() sorts out the early moves.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { saveScrollOffset(); });
    connect(_model, &ChangeNotifier::changed, this, &CatalogueListView::refresh);
    // The model has signalled nothing yet, so the first page is chosen by hand.
    refresh();
}

CatalogueListView::~CatalogueListView() = default;

void CatalogueListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as switching back to this pane, keep what the model has already loaded.
    if (!_model->hasLoaded()) _model->load();
}

void CatalogueListView::setSelectedObject(DeepSkyRecord selected) {
    _model->setSelectedObject(std::move(selected));
}

void CatalogueListView::saveScrollOffset() {
    // Before the first restore the bar's value is not the user's, and saving it would overwrite
    // the stored offset that refresh() is about to read.
    if (_restoredOffset) _storage->setValue(_model->identity(), _list->verticalScrollBar()->value());
}

void CatalogueListView::refresh() {
    switch (_model->state()) {
    case CatalogueListModel::State::loading: _stack->setCurrentWidget(_loadingPage); break;
    case CatalogueListModel::State::failed:
        _failureText->setText(_model->failureText().value_or(QString()));
        _stack->setCurrentWidget(_failurePage);
        break;
    case CatalogueListModel::State::empty:
        _emptyText->setText(_model->emptyText());
        _stack->setCurrentWidget(_emptyText);
        break;
    case CatalogueListModel::State::listed:
        // Rows are reset only when their number differs from what the view was last told. If 110
        // rows are listed and a change leaves 110, repainting is enough, as the texts are read
        // from the model at paint, and the scroll position stays put.
        if (_items->rowCount(QModelIndex()) != _model->count()) {
            _items->reset();
            _stack->setCurrentWidget(_list);
            // Laid out at once instead of on a later turn, because the bar clamps its value to its
            // range. For 110 rows of 50 pixels in a 600-pixel viewport the maximum is 4900; before
            // the layout a saved 2000 could be cut to the old, smaller maximum.
            _list->doItemsLayout();
            _list->verticalScrollBar()->setValue(_storage->value(_model->identity()));
            // Set after the value is put back, so that the first restore is not itself written to
            // the storage.
            _restoredOffset = true;
        } else {
            _items->marksChanged();
        }
        // Needed for the unchanged count too: after a spell on another page, the list has to come
        // back to the front.
        _stack->setCurrentWidget(_list);
        break;
    }
}
