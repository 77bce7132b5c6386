/*
 * Makes the root view's first page, a new WelcomeScreen unless a factory has been set to build
 * another page instead.
 */
#include "main/first_page.h"

#include "pages/welcome_screen.h"

namespace {
std::function<QWidget*()>& factoryForTests() {
    static std::function<QWidget*()> factory;
    return factory;
}
} // namespace

QWidget* createFirstPage() {
    if (const auto& factory = factoryForTests()) return factory();
    return new WelcomeScreen;
}

void setFirstPageFactoryForTests(std::function<QWidget*()> factory) { factoryForTests() = std::move(factory); }
