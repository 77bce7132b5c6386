/*
 * Keeps the pages in a QStackedLayout whose last entry is the top and the one shown. push(), pop()
 * and replaceTop() change that end and then emit topChanged(), while back() asks an intercepting
 * page first and closes it through pop(). The stack constructed last is the one instance()
 * returns, until it is destroyed.
 */
#include "widgets/navigation_stack.h"

namespace {
QPointer<NavigationStack>& currentStack() {
    static QPointer<NavigationStack> stack;
    return stack;
}
} // namespace

NavigationStack::NavigationStack(QWidget* parent) : QWidget(parent), _layout(new QStackedLayout(this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
    currentStack() = this;
}

NavigationStack::~NavigationStack() {
    // A stack made later may hold the slot by now, and its entry must stay.
    if (currentStack() == this) currentStack() = nullptr;
}

NavigationStack* NavigationStack::instance() {
    return currentStack();
}

void NavigationStack::push(QWidget* page) {
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    Q_EMIT topChanged(page);
}

void NavigationStack::pop() {
    if (_layout->count() <= 1) return;
    QWidget* page = _layout->widget(_layout->count() - 1);
    _layout->removeWidget(page);
    // Deferred, because a handler of this very page may have called pop().
    page->deleteLater();
    _layout->setCurrentIndex(_layout->count() - 1);
    Q_EMIT topChanged(top());
}

void NavigationStack::replaceTop(QWidget* page) {
    QWidget* old = _layout->count() > 0 ? _layout->widget(_layout->count() - 1) : nullptr;
    // The new page is shown before the old one leaves, so the page beneath never becomes current
    // in between.
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    if (old) {
        _layout->removeWidget(old);
        old->deleteLater();
    }
    Q_EMIT topChanged(page);
}

void NavigationStack::back() {
    QWidget* page = top();
    if (!page || depth() <= 1) return;
    if (auto* interceptor = dynamic_cast<BackInterceptor*>(page); interceptor && !interceptor->mayCloseOnBack()) return;
    // The answer may have changed the stack.
    if (top() == page) pop();
}

QWidget* NavigationStack::top() const {
    return _layout->count() > 0 ? _layout->widget(_layout->count() - 1) : nullptr;
}
