/*
 * Shows a modal window in which the user picks a target for a script, and hands the choice back
 * through coroutines. Each input (typed text, button, key or row click) goes to the
 * ScriptTargetPickerModel; its changed signal makes the dialog read the model again, and its
 * finished signal ends the dialog. The item model, the delegate and the key filter serve the one
 * hit list that the search pages share. The picker model is held by shared pointers, so its result
 * can still be read once the dialog has ended. Closing the model is the common way out for Escape,
 * the close button and the destructor.
 */
#include "pane/script_target_picker.h"

#include "astronomy/sky_list.h"
#include "browser/sky_browser_services.h"
#include "widgets/colour_opacity.h"
#include "widgets/shell_icons.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The hit rows as a Qt item model: a new search swaps the whole list at once.
class ScriptTargetHitItems : public QAbstractListModel {
public:
    explicit ScriptTargetHitItems(QObject* parent) : QAbstractListModel(parent) {}
    // The list is flat: only the invalid root index has children, so a valid parent must answer 0
    // or views would take the rows for a tree.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(_hits.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _hits.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return _hits[index.row()].label;
        return {};
    }
    void setHits(const QList<ScriptTargetHit>& hits) {
        // An equal list is left alone because a model reset makes the view drop its current row.
        // The dialog calls this on every change of a search page, also when the hits stayed the
        // same.
        if (hits == _hits) return;
        beginResetModel();
        _hits = hits;
        endResetModel();
    }
    // Answers null for a row out of range, including the -1 of an invalid index, so callers may
    // pass currentIndex().row() unchecked. The pointer leads into the list and holds only until
    // the next setHits().
    const ScriptTargetHit* hit(int row) const { return row >= 0 && row < _hits.size() ? &_hits[row] : nullptr; }

private:
    QList<ScriptTargetHit> _hits;
};

namespace {

constexpr int kScriptPickerRowHeight = 36;
const QColor kScriptPickerText(0xE0, 0xE0, 0xE0);
const QColor kScriptPickerDim(0x9E, 0x9E, 0x9E);
const QColor kScriptPickerAccent(0xFF, 0xEB, 0x3B);

enum class ScriptPickerGlyph { back, close, search, clear, chevron };

// Draws the glyph on a transparent 32 by 32 pixmap. The shell chevrons are fitted into a 24 pixel
// square with a margin of 4; the cross and the magnifier are drawn in pixmap coordinates instead,
// so a change of the pixmap size must also change their numbers.
QIcon scriptPickerIcon(ScriptPickerGlyph glyph) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(4, 4, 24, 24);
    const QColor colour = kScriptPickerText;
    QPen pen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case ScriptPickerGlyph::back:
        paintShellIcon(p, ShellIcon::chevronLeft, square, colour);
        break;
    case ScriptPickerGlyph::chevron:
        paintShellIcon(p, ShellIcon::chevronRight, square, withOpacity(colour, 0.6));
        break;
    case ScriptPickerGlyph::close:
    case ScriptPickerGlyph::clear:
        // Close and clear share the same cross and differ only in colour, so that the cross in the
        // search row looks fainter than the one that ends the dialog.
        p.setPen(glyph == ScriptPickerGlyph::clear ? QPen(kScriptPickerDim, 2.5, Qt::SolidLine, Qt::RoundCap) : pen);
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
        break;
    case ScriptPickerGlyph::search:
        p.setPen(QPen(kScriptPickerDim, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(7, 7, 13, 13));
        p.drawLine(QPointF(18.5, 18.5), QPointF(25, 25));
        break;
    }
    return QIcon(pixmap);
}

QPushButton* scriptPickerIconButton(ScriptPickerGlyph glyph, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    // An icon-only button has no text for a screen reader to read, so the object name doubles as
    // its accessible name.
    button->setAccessibleName(name);
    // The glyph has no word: the hover says what a press does.
    switch (glyph) {
    case ScriptPickerGlyph::back: button->setToolTip(QStringLiteral("Back")); break;
    case ScriptPickerGlyph::close: button->setToolTip(QStringLiteral("Close")); break;
    case ScriptPickerGlyph::search: button->setToolTip(QStringLiteral("Search")); break;
    case ScriptPickerGlyph::clear: button->setToolTip(QStringLiteral("Clear")); break;
    // The chevron gets no tooltip; in this code it is only an icon on the category rows, which
    // carry their own text.
    case ScriptPickerGlyph::chevron: break;
    }
    button->setIcon(scriptPickerIcon(glyph));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(32, 32);
    button->setFlat(true);
    return button;
}

QLineEdit* scriptPickerField(const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(false);
    return field;
}

// A row: the side at the left, the label in the middle cut with an ellipsis and the hour angle at
// the right; without an hour angle the label alone, centred.
class ScriptTargetHitDelegate : public QStyledItemDelegate {
public:
    ScriptTargetHitDelegate(ScriptTargetHitItems& items, QObject* parent)
        : QStyledItemDelegate(parent), _items(items) {}

    // Each row has the same height whatever its content, which is what lets the list view use
    // uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, kScriptPickerRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ScriptTargetHit* hit = _items.hit(index.row());
        // The hit is read straight from the item model, as the display role carries only the label
        // and not the hour angle.
        if (!hit) return;
        const QRect r = option.rect.adjusted(2, 1, -2, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool focused = option.state & (QStyle::State_HasFocus | QStyle::State_Selected);
        const bool hovered = option.state & QStyle::State_MouseOver;
        // The selected row counts as focused too, so its outline stays visible while the keyboard
        // focus is in the search field.
        p->setPen(focused ? QPen(withOpacity(kScriptPickerAccent, 0.7), 1.5) : Qt::NoPen);
        // The alpha is out of 255: 26 gives a white veil of about 10 percent for a hovered or
        // focused row, 10 about 4 percent for the others.
        p->setBrush(QColor(255, 255, 255, hovered || focused ? 26 : 10));
        p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QFont font = option.font;
        font.setPixelSize(14);
        QFont small = font;
        small.setPixelSize(12);
        const QFontMetrics metrics(font);
        const QFontMetrics smallMetrics(small);
        const QRect inner = r.adjusted(10, 0, -10, 0);
        if (hit->hourAngle) {
            const QString side = skyListSideLabel(*hit->hourAngle);
            const QString ha = skyListHaLabel(*hit->hourAngle);
            // Both side columns are measured from fixed sample texts and not from the row's own,
            // so the labels start at the same x in each row that has an hour angle. A side or hour
            // angle text wider than its sample would be clipped.
            const int sideWidth = smallMetrics.horizontalAdvance(QStringLiteral("Meridian")) + 8;
            const int haWidth = smallMetrics.horizontalAdvance(QStringLiteral("+12.0h")) + 4;
            p->setFont(small);
            p->setPen(kScriptPickerDim);
            p->drawText(QRect(inner.left(), inner.top(), sideWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        side);
            p->drawText(QRect(inner.right() - haWidth, inner.top(), haWidth, inner.height()),
                        Qt::AlignRight | Qt::AlignVCenter, ha);
            // The label gets what the two columns leave, less a gap of 8 pixels. With an inner
            // width of 368, a side column of 60 and an hour angle column of 45, 255 pixels remain.
            const QRect middle = inner.adjusted(sideWidth, 0, -haWidth - 8, 0);
            p->setFont(font);
            p->setPen(kScriptPickerText);
            // In a very narrow row the middle width can fall below zero, so it is held at 0 before
            // the text is cut.
            p->drawText(middle, Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(hit->label, Qt::ElideRight, std::max(0, middle.width())));
        } else {
            p->setFont(font);
            p->setPen(kScriptPickerText);
            p->drawText(inner, Qt::AlignCenter, metrics.elidedText(hit->label, Qt::ElideRight, inner.width()));
        }
        p->restore();
    }

private:
    ScriptTargetHitItems& _items;
};

// Enter chooses the current row; Down in the search field moves into the rows.
class ScriptTargetPickerKeys : public QObject {
public:
    ScriptTargetPickerKeys(QListView* list, QLineEdit* search, ScriptTargetHitItems& items,
                           ScriptTargetPickerModel& model, QObject* parent)
        : QObject(parent), _list(list), _search(search), _items(items), _model(model) {}

    // Returning true eats the key, and returning false lets the watched widget handle it as usual.
    // The filter is installed on the list and the search field only, so whatever is not the search
    // field is taken to be the list.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == _search) {
            // Without visible rows to move into, Down stays with the field; the list may be hidden
            // behind the spinner or the message.
            if (key != Qt::Key_Down || _items.rowCount({}) == 0 || !_list->isVisible()) return false;
            _list->setFocus(Qt::TabFocusReason);
            // A row that was current before is kept; only without one does the first row become
            // current, so that Enter has something to choose.
            if (!_list->currentIndex().isValid()) _list->setCurrentIndex(_items.index(0));
            return true;
        }
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
        // With no current row the lookup gives null and nothing is chosen, but the key is still
        // eaten.
        if (const ScriptTargetHit* hit = _items.hit(_list->currentIndex().row())) _model.choose(*hit);
        return true;
    }

private:
    QListView* _list;
    QLineEdit* _search;
    ScriptTargetHitItems& _items;
    ScriptTargetPickerModel& _model;
};

// The # selectors match the object names set in the dialog's constructor, so renaming a widget
// there silently loses its style. The four category rows share one name and thus one rule.
const char* kScriptPickerStyle = R"(
QLabel { color: #E0E0E0; background: transparent; }
QLabel#time { color: #9E9E9E; }
QLabel#manualLine { color: #BDBDBD; }
QLineEdit { color: #FFFFFF; background: rgba(255,255,255,18); border: 1px solid rgba(255,255,255,40);
            border-radius: 6px; padding: 6px 8px; selection-background-color: #5C6BC0; }
QLineEdit:focus { border: 1px solid #FFEB3B; }
QPushButton { color: #E0E0E0; background: transparent; border: 1px solid transparent; border-radius: 6px; }
QPushButton:hover { background: rgba(255,255,255,20); }
QPushButton:focus { border: 1px solid #FFEB3B; }
QPushButton#category { text-align: left; padding: 0 10px; background: rgba(255,255,255,10); font-size: 15px; }
QPushButton#category:hover { background: rgba(255,255,255,26); }
QPushButton#usePosition { background: rgba(255,235,59,40); padding: 6px 14px; border: 1px solid rgba(255,235,59,120); }
QPushButton#usePosition:focus { border: 1px solid #FFEB3B; }
QListView { background: transparent; border: none; outline: none; }
QListView:focus { border: 1px solid rgba(255,235,59,90); border-radius: 6px; }
QProgressBar { background: rgba(255,255,255,18); border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: #FFEB3B; }
)";

} // namespace

QCoro::Task<std::optional<ScriptTargetPick>> showScriptTargetPicker(QWidget* context, DateTime startTime,
                                                                    double latitude, double longitude,
                                                                    std::shared_ptr<SkyBrowserServices> services) {
    // A null pointer stands for the application's own services; callers pass others to replace the
    // catalogue loads and the online search.
    if (!services) services = appSkyBrowserServices();
    auto model = std::make_shared<ScriptTargetPickerModel>(std::move(services), startTime, latitude, longitude);
    // The coroutine's own shared pointer keeps the model alive across the wait, which is why the
    // result can be read from it afterwards. It is read only after a choice; otherwise the answer
    // stays empty.
    const bool chosen = co_await runScriptTargetPicker(model, context);
    std::optional<ScriptTargetPick> pick;
    if (chosen) pick = model->result();
    co_return pick;
}

// Builds all pages once and later only switches between them. The order matters: the widgets come
// first, then the connections, and the first rebuild() last, since it touches widgets from each
// page.
ScriptTargetPickerDialog::ScriptTargetPickerDialog(std::shared_ptr<ScriptTargetPickerModel> model, QWidget* parent)
    : QDialog(parent), _model(std::move(model)) {
    setObjectName(QStringLiteral("scriptTargetPicker"));
    setWindowTitle(QStringLiteral("Target"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Lets the corners outside the rounded box drawn in paintEvent() show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QLatin1String(kScriptPickerStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 14);
    layout->setSpacing(8);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    _back = scriptPickerIconButton(ScriptPickerGlyph::back, QStringLiteral("back"), this);
    _close = scriptPickerIconButton(ScriptPickerGlyph::close, QStringLiteral("close"), this);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("title"));
    QFont titleFont = _title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    _time = new QLabel(this);
    _time->setObjectName(QStringLiteral("time"));
    QFont timeFont = _time->font();
    timeFont.setPixelSize(12);
    _time->setFont(timeFont);
    titles->addWidget(_title);
    titles->addWidget(_time);
    titleRow->addWidget(_back);
    titleRow->addLayout(titles, 1);
    titleRow->addWidget(_close);
    layout->addLayout(titleRow);

    _pages = new QStackedLayout;
    layout->addLayout(_pages, 1);

    // Categories.
    _categories = new QWidget(this);
    auto* categoryLayout = new QVBoxLayout(_categories);
    categoryLayout->setContentsMargins(0, 4, 0, 0);
    categoryLayout->setSpacing(6);
    const std::pair<const char*, ScriptTargetPage> categories[] = {{"Solar system object", ScriptTargetPage::solar},
                                                                   {"DSO object", ScriptTargetPage::dso},
                                                                   {"Minor bodies", ScriptTargetPage::minor},
                                                                   {"Manual RA/Dec", ScriptTargetPage::manual}};
    for (const auto& [text, page] : categories) {
        auto* row = new QPushButton(QString::fromUtf8(text), _categories);
        row->setObjectName(QStringLiteral("category"));
        row->setAccessibleName(QString::fromUtf8(text));
        row->setFixedHeight(44);
        row->setLayoutDirection(Qt::RightToLeft); // the chevron at the right end
        row->setIcon(scriptPickerIcon(ScriptPickerGlyph::chevron));
        row->setIconSize(QSize(18, 18));
        // Copied into a plain variable because C++17 does not let a lambda capture a structured
        // binding.
        const ScriptTargetPage target = page;
        connect(row, &QPushButton::clicked, this, [this, target] { _model->open(target); });
        categoryLayout->addWidget(row);
        _categoryRows << row;
    }
    categoryLayout->addStretch();
    _pages->addWidget(_categories);

    // The search pages share one field and one result area.
    _searchPage = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(_searchPage);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(8);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    _searchIcon = scriptPickerIconButton(ScriptPickerGlyph::search, QStringLiteral("search"), _searchPage);
    _search = scriptPickerField(QString(), _searchPage);
    _search->setObjectName(QStringLiteral("searchField"));
    _clear = scriptPickerIconButton(ScriptPickerGlyph::clear, QStringLiteral("clear"), _searchPage);
    fieldRow->addWidget(_searchIcon);
    fieldRow->addWidget(_search, 1);
    fieldRow->addWidget(_clear);
    searchLayout->addLayout(fieldRow);
    _results = new QStackedLayout;
    _items = new ScriptTargetHitItems(this);
    _list = new QListView(_searchPage);
    _list->setObjectName(QStringLiteral("hits"));
    _list->setModel(_items);
    _list->setItemDelegate(new ScriptTargetHitDelegate(*_items, _list));
    _list->setUniformItemSizes(true);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFocusPolicy(Qt::StrongFocus);
    auto* spinnerBox = new QWidget(_searchPage);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    _spinner = new QProgressBar(spinnerBox);
    // A range from 0 to 0 turns the bar into Qt's busy indicator, which moves without showing a
    // share of work done.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedWidth(120);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch();
    _message = new QLabel(_searchPage);
    _message->setObjectName(QStringLiteral("message"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    // Plain text keeps Qt from reading a message that happens to contain tags as rich text.
    _message->setTextFormat(Qt::PlainText);
    // The order of these three counts: the spinner's box is addressed by its index 1 in rebuild()
    // and showsSpinner(), as no member points to it.
    _results->addWidget(_list);
    _results->addWidget(spinnerBox);
    _results->addWidget(_message);
    searchLayout->addLayout(_results, 1);
    _pages->addWidget(_searchPage);

    // Manual entry.
    _manualPage = new QWidget(this);
    auto* manualLayout = new QVBoxLayout(_manualPage);
    manualLayout->setContentsMargins(0, 4, 0, 0);
    manualLayout->setSpacing(8);
    _ra = scriptPickerField(QStringLiteral("RA  05:34:32  or  5.575h"), _manualPage);
    _ra->setObjectName(QStringLiteral("raField"));
    _dec = scriptPickerField(QStringLiteral("Dec  +22 00 52  or  -26.75"), _manualPage);
    _dec->setObjectName(QStringLiteral("decField"));
    _manualLine = new QLabel(_manualPage);
    _manualLine->setObjectName(QStringLiteral("manualLine"));
    _manualLine->setTextFormat(Qt::PlainText);
    _manualLine->setWordWrap(true);
    _use = new QPushButton(QStringLiteral("Use position"), _manualPage);
    _use->setObjectName(QStringLiteral("usePosition"));
    _use->setAutoDefault(false);
    manualLayout->addWidget(_ra);
    manualLayout->addWidget(_dec);
    manualLayout->addWidget(_manualLine);
    manualLayout->addStretch();
    manualLayout->addWidget(_use, 0, Qt::AlignRight);
    _pages->addWidget(_manualPage);

    // Enter in a field must not press a default button of the dialog.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(_back, &QPushButton::clicked, this, [this] { _model->back(); });
    connect(_close, &QPushButton::clicked, this, [this] { _model->close(); });
    // textEdited fires for the user's typing only, not for setText(). So when rebuild() writes the
    // model's text into a field, that does not come back to the model as a new edit; the same
    // holds for the RA and Dec fields.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) { _model->setSearchText(text); });
    // Enter searches the minor bodies online; on the pages that search as one types it takes the
    // highlighted hit, or the best one, as the sky browser's search does.
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        if (_model->page() == ScriptTargetPage::minor) {
            _model->runMinorSearch();
            return;
        }
        // Enter is ignored while a message stands in place of the rows, as there is no visible hit
        // to take.
        if (!showsHits()) return;
        const int row = _list->currentIndex().isValid() ? _list->currentIndex().row() : 0;
        if (const ScriptTargetHit* hit = _items->hit(row)) _model->choose(*hit);
    });
    connect(_searchIcon, &QPushButton::clicked, this, [this] {
        // Only the minor bodies need a press to search; on the other search pages the icon just
        // returns the focus to the field.
        if (_model->page() == ScriptTargetPage::minor) _model->runMinorSearch();
        _search->setFocus();
    });
    connect(_clear, &QPushButton::clicked, this, [this] {
        _model->clearSearch();
        _search->setFocus();
    });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const ScriptTargetHit* hit = _items->hit(index.row())) _model->choose(*hit);
    });
    auto* keys = new ScriptTargetPickerKeys(_list, _search, *_items, *_model, this);
    _list->installEventFilter(keys);
    _search->installEventFilter(keys);
    connect(_ra, &QLineEdit::textEdited, this, [this](const QString& text) { _model->setRaText(text); });
    // Enter walks through the manual page: from RA to Dec, and from Dec to applying the position,
    // the same step as the button's.
    connect(_ra, &QLineEdit::returnPressed, this, [this] { _dec->setFocus(); });
    connect(_dec, &QLineEdit::textEdited, this, [this](const QString& text) { _model->setDecText(text); });
    connect(_dec, &QLineEdit::returnPressed, this, [this] { _model->applyManual(); });
    connect(_use, &QPushButton::clicked, this, [this] { _model->applyManual(); });

    connect(_model.get(), &ScriptTargetPickerModel::changed, this, &ScriptTargetPickerDialog::rebuild);
    // This is how the model ends the window: its flag for a choice becomes the dialog's result
    // code.
    connect(_model.get(), &ScriptTargetPickerModel::finished, this,
            [this](bool chosen) { done(chosen ? QDialog::Accepted : QDialog::Rejected); });
    // No page has been recorded as shown yet, so this first call also opens the model's current
    // page and sets its focus.
    rebuild();
}

ScriptTargetPickerDialog::~ScriptTargetPickerDialog() {
    // However the window goes, the model's loads and searches answer nobody afterwards.
    disconnect(_model.get(), nullptr, this, nullptr);
    _model->close();
}

QString ScriptTargetPickerDialog::titleText() const {
    return _title->text();
}

QString ScriptTargetPickerDialog::timeText() const {
    return _time->text();
}

// Answers only text that is on the visible page: the labels keep their last text when another page
// or result widget covers them.
QString ScriptTargetPickerDialog::messageText() const {
    if (_pages->currentWidget() == _manualPage) return _manualLine->text();
    if (_pages->currentWidget() == _searchPage && _results->currentWidget() == _message) return _message->text();
    return {};
}

bool ScriptTargetPickerDialog::showsSpinner() const {
    return _pages->currentWidget() == _searchPage && _results->currentIndex() == 1;
}

bool ScriptTargetPickerDialog::showsHits() const {
    return _pages->currentWidget() == _searchPage && _results->currentWidget() == _list;
}

void ScriptTargetPickerDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the middle of the 1 pixel outline on pixel centres, so it stays
    // sharp and is not cut at the window's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(QColor(18, 20, 26, 236));
    p.drawRoundedRect(box, 14, 14);
}

void ScriptTargetPickerDialog::reject() {
    // Escape and the window's close: no result. Closing the model finishes the dialog.
    if (!_model->isClosed())
        _model->close();
    else
        QDialog::reject();
}

// Runs only when the page differs from the one last opened. Setting the focus on each model change
// instead would pull it out of the hit list while results arrive.
void ScriptTargetPickerDialog::openPage(ScriptTargetPage page) {
    _shownPage = page;
    switch (page) {
    case ScriptTargetPage::categories:
        _pages->setCurrentWidget(_categories);
        if (!_categoryRows.isEmpty()) _categoryRows.first()->setFocus();
        break;
    case ScriptTargetPage::manual:
        _pages->setCurrentWidget(_manualPage);
        _ra->setFocus();
        break;
    // The search pages share these widgets, so the hint is set anew and the list goes back to its
    // top, or the scroll position of the previous page would remain.
    default:
        _pages->setCurrentWidget(_searchPage);
        _search->setPlaceholderText(_model->searchHint());
        _search->setFocus();
        _list->scrollToTop();
        break;
    }
}

// Brings the widgets in line with the model and may run at any time, as often as the model
// changes. The page is opened before its content is filled in.
void ScriptTargetPickerDialog::rebuild() {
    ScriptTargetPickerModel& m = *_model;
    // A closed model has nothing more to show, and the dialog is already on its way out.
    if (m.isClosed()) return;
    _title->setText(m.title());
    _time->setText(m.timeLine());
    _back->setVisible(m.page() != ScriptTargetPage::categories);
    if (_shownPage != m.page()) openPage(m.page());
    switch (m.page()) {
    case ScriptTargetPage::categories:
        break;
    case ScriptTargetPage::manual: {
        // The text is set only when it differs, because setText() moves the cursor to the end.
        // While the user types in the middle of a field, model and field usually agree and the
        // cursor stays put.
        if (_ra->text() != m.raText()) _ra->setText(m.raText());
        if (_dec->text() != m.decText()) _dec->setText(m.decText());
        const std::optional<QString> line = m.manualLine();
        _manualLine->setText(line.value_or(QString()));
        // The error colour is set on the label itself and so wins over the dialog's style; the
        // empty string removes it and the grey from the dialog's style returns.
        _manualLine->setStyleSheet(m.manualError() ? QStringLiteral("color: #EF9A9A;") : QString());
        break;
    }
    default: {
        if (_search->text() != m.searchText()) _search->setText(m.searchText());
        _clear->setVisible(!m.searchText().isEmpty());
        _items->setHits(m.hits());
        // The busy test comes first, so a running search of minor bodies shows the spinner even
        // when hits are present. Without hits and without a search, the model's text for the empty
        // list is shown.
        if (m.page() == ScriptTargetPage::minor && m.minorBusy()) {
            _results->setCurrentIndex(1);
        } else if (!m.hits().isEmpty()) {
            _results->setCurrentWidget(_list);
        } else {
            _message->setText(m.emptyText());
            _results->setCurrentWidget(_message);
        }
        break;
    }
    }
}

QCoro::Task<bool> PaneDialogService::scriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject* over) {
    QWidget* parent = nullptr;
    // A null, non-widget or hidden object gives no usable window, and the service's usual dialog
    // parent takes its place.
    if (auto* widget = qobject_cast<QWidget*>(over); widget && widget->isVisible()) parent = widget->window();
    if (!parent) parent = dialogParent();
    auto* dialog = new ScriptTargetPickerDialog(model, parent);
    // Frameless, so no window manager places it: centred over its window.
    if (parent) dialog->move(parent->mapToGlobal(parent->rect().center()) - dialog->rect().center());
    co_await runModal(dialog);
    // Ends the model however the dialog went. The answer is read after this, so closing must leave
    // a choice already made in place.
    model->close();
    co_return model->result().has_value();
}
