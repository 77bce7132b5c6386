#pragma once

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

// A page that answers the back action itself; the others close on it.
class BackInterceptor {
public:
    virtual ~BackInterceptor() = default;
    // Whether the page may close now.
    virtual bool mayCloseOnBack() = 0;
};

// The application's page stack: the top page is shown, pages below keep their state.
// The root view owns one and makes it reachable through instance().
class NavigationStack : public QWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget* parent = nullptr);
    ~NavigationStack() override;

    static NavigationStack* instance();

    // The stack takes ownership of the page.
    void push(QWidget* page);
    // Removes and deletes the top page; the last page stays.
    void pop();
    // Replaces the top page (or pushes when empty), deleting the old one.
    void replaceTop(QWidget* page);

    // The back action: closes the top page unless it is the first or keeps itself open.
    void back();

    QWidget* top() const;
    int depth() const { return _layout->count(); }

Q_SIGNALS:
    void topChanged(QWidget* page);

private:
    QStackedLayout* _layout;
};
