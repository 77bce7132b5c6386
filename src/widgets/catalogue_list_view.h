#pragma once

#include "browser/catalogue_list_model.h"
#include "platform/page_storage.h"

#include <QWidget>

#include <memory>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class CatalogueListItems;

// One catalogue's scrolling list, standalone: created with its kind (and catalogue), the selected
// record and the callbacks, it loads when first shown. Rows are painted only as they scroll into
// view; the keys scroll and Enter or Space reports the current row as a tap. The scroll offset is
// kept per list in the storage the view is given (its pane's).
class CatalogueListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50; // 48 and a margin of 1 above and below

    CatalogueListView(CatalogueListKind kind, std::optional<DsoCatalogue> catalogue,
                      CatalogueListModel::SelectionHandler onObjectSelected, DeepSkyRecord selectedObject,
                      std::function<void()> onLoaded, std::shared_ptr<PageStorage> storage, QWidget* parent = nullptr);
    ~CatalogueListView() override;

    CatalogueListModel& model() { return *_model; }
    QListView& list() { return *_list; }
    void setSelectedObject(DeepSkyRecord selected);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void saveScrollOffset();

    CatalogueListModel* _model;
    CatalogueListItems* _items;
    QStackedLayout* _stack;
    QWidget* _loadingPage;
    QLabel* _loadingText;
    QWidget* _failurePage;
    QLabel* _failureText;
    QPushButton* _retry;
    QLabel* _emptyText;
    QListView* _list;
    std::shared_ptr<PageStorage> _storage;
    bool _restoredOffset = false;
};
