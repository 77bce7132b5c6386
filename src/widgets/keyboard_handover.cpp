#include "widgets/keyboard_handover.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef KORVO_HAVE_XCB
#include <QApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The keyboard is with this application: with one of its windows, or with none in particular
// (the window under the pointer takes the keys).
bool keyboardIsOurs(xcb_connection_t* connection) {
    const std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus) return false;
    if (focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return true;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        if (window->internalWinId() && xcb_window_t(window->internalWinId()) == focus->focus) return true;
    return false;
}

} // namespace

void handKeyboardTo(QWidget* shownWindow) {
    if (!shownWindow || !shownWindow->isVisible() || !shownWindow->internalWinId()) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto window = xcb_window_t(shownWindow->internalWinId());
    if (!keyboardIsOurs(connection)) return;
    // The map request went out before: without a window manager the window is on the screen now.
    // A window manager holds it back until it places it; the window is not viewable then.
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

#else

void handKeyboardTo(QWidget*) {}

#endif
