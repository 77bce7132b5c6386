#pragma once

#include "pointing/script_target_picker_model.h"
#include "widgets/widget_dialog_service.h"

#include <QDialog>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QWidget;
class ScriptTargetHitItems;

// Opens the script target picker over the context's window and answers the chosen target, or none
// when it is closed without a choice. The start time and the site (latitude, east longitude in
// degrees) are those of the script: what the picker lists is judged for them. Without services
// the application's sky-browser services answer the catalogue loads and the online search.
QCoro::Task<std::optional<ScriptTargetPick>>
showScriptTargetPicker(QWidget* context, DateTime startTime, double latitude, double longitude,
                       std::shared_ptr<SkyBrowserServices> services = nullptr);

// The picker's window over its model: a title row, the categories, the three search pages and the
// manual page. It keeps nothing of its own: every change of the model rebuilds what it shows.
class ScriptTargetPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 440;

    explicit ScriptTargetPickerDialog(std::shared_ptr<ScriptTargetPickerModel> model, QWidget* parent = nullptr);
    ~ScriptTargetPickerDialog() override;

    ScriptTargetPickerModel& model() const { return *_model; }
    QLineEdit* searchField() const { return _search; }
    QLineEdit* raField() const { return _ra; }
    QLineEdit* decField() const { return _dec; }
    QPushButton* backButton() const { return _back; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* usePositionButton() const { return _use; }
    QPushButton* searchIcon() const { return _searchIcon; }
    QPushButton* clearButton() const { return _clear; }
    // "Solar system object", "DSO object", "Minor bodies", "Manual RA/Dec".
    const QList<QPushButton*>& categoryRows() const { return _categoryRows; }
    // The hit rows; painted only as they scroll into view. Enter or a click chooses a row.
    QListView* hitList() const { return _list; }
    QString titleText() const;
    QString timeText() const;
    // The centred text of a search page without rows, the manual page's line, or empty.
    QString messageText() const;
    bool showsSpinner() const;
    bool showsHits() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void rebuild();
    void openPage(ScriptTargetPage page);

    std::shared_ptr<ScriptTargetPickerModel> _model;
    QPushButton* _back = nullptr;
    QLabel* _title = nullptr;
    QLabel* _time = nullptr;
    QPushButton* _close = nullptr;
    QStackedLayout* _pages = nullptr;
    QWidget* _categories = nullptr;
    QWidget* _searchPage = nullptr;
    QLineEdit* _search = nullptr;
    QPushButton* _searchIcon = nullptr;
    QPushButton* _clear = nullptr;
    QStackedLayout* _results = nullptr;
    QListView* _list = nullptr;
    ScriptTargetHitItems* _items = nullptr;
    QProgressBar* _spinner = nullptr;
    QLabel* _message = nullptr;
    QWidget* _manualPage = nullptr;
    QLineEdit* _ra = nullptr;
    QLineEdit* _dec = nullptr;
    QLabel* _manualLine = nullptr;
    QPushButton* _use = nullptr;
    QList<QPushButton*> _categoryRows;
    std::optional<ScriptTargetPage> _shownPage;
};

// The application's dialogs with the pane's own: the script target picker.
class PaneDialogService : public WidgetDialogService, public ScriptTargetPickerService {
public:
    QCoro::Task<bool> scriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject* over) override;
};
