#pragma once

#include "browser/sky_browser_state.h"
#include "pane/browser_dials.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

// One row of a browser list, drawn on demand as it scrolls into view.
struct SkyBrowserRow {
    enum class Look { bordered, kind, result };
    Look look = Look::bordered;
    QString left, centre, right;       // bordered: side, label, hour angle
    QString title, subtitle, trailing; // kind and result rows
    std::function<QString()> liveTrailing; // a result's altitude, read at every paint
    std::function<void()> onTap;
};
using SkyBrowserRows = QList<SkyBrowserRow>;
// A list's rows, made one at a time when the view asks for them.
struct SkyBrowserRowSource {
    int count = 0;
    SkyBrowserRow::Look look = SkyBrowserRow::Look::bordered;
    std::function<SkyBrowserRow(int)> rowAt;
    static SkyBrowserRowSource of(SkyBrowserRows rows);
};

// The sky browser as the ephemeris data card shows it at home: the location header, then the
// body of the state's current screen. Thin: every decision is the state's; the panel rebuilds its
// body when the state changes and keeps its four text fields across rebuilds. On a search screen a
// change replaces only what lies below the field, so typing never loses the focus; a new clock
// reading renews the header, the detail's Alt/Az, the dials and the result rows in place.
class SkyBrowserPanel : public QWidget {
    Q_OBJECT
public:
    SkyBrowserPanel(std::shared_ptr<SkyBrowserState> state, QWidget* parent = nullptr);
    ~SkyBrowserPanel() override;

    SkyBrowserState& state() { return *_state; }
    const std::shared_ptr<SkyBrowserState>& sharedState() const { return _state; }

    QLineEdit* searchField() const { return _searchField; }
    // The list of the current screen, when it shows one.
    QListView* list() const { return _list; }
    BrowserDials* dials() const { return _dials; }
    QWidget* body() const { return _body; }

    // Installs the panel and the portrait box as the data card's views. The panel's state lives in
    // the card's keeper (its page's) while the card keeps showing the browser, across the card's
    // rebuilds; a card without a keeper starts a fresh browser each time.
    static void installAsEphemerisViews(std::function<std::shared_ptr<SkyBrowserServices>()> services);

private:
    void _rebuild();
    void _rebuildHeader();
    // Replaces only what a search screen found below its field; false when the screen changed.
    bool _rebuildFieldContent();
    // The clock moved: the header, the open detail's Alt/Az, the dials and the result rows follow.
    void _refreshLive();
    void _takeFields();
    QWidget* _buildLocationHeader();
    QWidget* _buildBody();
    QWidget* _buildSelection();
    QWidget* _buildListHeader(std::function<void()> onBack, const QString& title, std::function<void()> onGoto = {});
    QWidget* _screenWithList(QWidget* header, const QString& key, SkyBrowserRowSource rows);
    QWidget* _screenWithNotice(QWidget* header, const QString& text);
    QWidget* _screenWithSpinner(QWidget* header);
    QWidget* _buildCatalogueList();
    QWidget* _buildDsoList();
    QWidget* _buildStarKindList();
    QWidget* _buildStarsList();
    QWidget* _buildConstellationList();
    QWidget* _buildStarDetail(const BrightStar& star);
    QWidget* _buildDsoDetail(const DsoCatalogueEntry& entry);
    QWidget* _buildConstellationDetail();
    QWidget* _buildSearch();
    QWidget* _buildSearchContent();
    QWidget* _buildSmallBodyList(bool comets);
    QWidget* _buildSmallBodySearch();
    QWidget* _buildSmallBodySearchContent();
    QWidget* _buildSmallBodyDetail(const SmallBody& body);
    QWidget* _buildManualCoordInput();
    QWidget* _buildManualCoordDetail(double ra, double dec);
    QString _altAzText(double ra, double dec) const;
    QWidget* _liveAltAzField(double ra, double dec);

    std::shared_ptr<SkyBrowserState> _state;
    QVBoxLayout* _root = nullptr;
    QPointer<QWidget> _header;
    QPointer<QWidget> _body;
    QPointer<QListView> _list;
    QPointer<BrowserDials> _dials;
    QPointer<QWidget> _fieldContent;
    QList<std::function<void()>> _headerLive, _bodyLive;
    QLineEdit* _searchField = nullptr;
    QLineEdit* _smallBodyField = nullptr;
    QLineEdit* _raField = nullptr;
    QLineEdit* _decField = nullptr;
    SkyBrowserScreen _builtScreen = SkyBrowserScreen::selection;
};
