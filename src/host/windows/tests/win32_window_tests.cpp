#include "check.h"
#include "standin_session.h"

#include "host_window.h"
#include "win32_window.h"

#include <memory>

namespace {

// Counts the hooks; OnCreated answers what the test sets.
class ProbeWindow : public Win32Window {
public:
    // Read while Open is running, so a test has to set it before that call.
    bool createdAnswer = true;
    int createdCount = 0;
    // Counts hook calls, not windows: Teardown calls the hook even when no window is open. The
    // call made from ~Win32Window is not counted, because the ProbeWindow part is already gone by
    // then.
    int destroyedCount = 0;

protected:
    bool OnCreated() override {
        ++createdCount;
        return createdAnswer;
    }
    void OnDestroyed() override { ++destroyedCount; }
};

// Asks the system, not the window code's own record of the registration, so it stays correct when
// the two disagree.
bool HostClassRegistered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kHostWindowClassName, &info) != FALSE;
}

// Takes a pending WM_QUIT off the queue; true when there was one.
bool TakeQuitMessage() {
    MSG message;
    // The filter admits WM_QUIT alone, so other queued messages stay where they are.
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

RECT OuterRect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// Position, then size: {30, 40, 990, 760} gives "30,40 960x720". Comparing text lets a failed
// check show the whole rectangle.
std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

EngineProject TestProject() {
    EngineProject project(L"data\\assets", L"data\\icudtl.dat", L"data\\app.so");
    project.entryPointArgs = {"--test"};
    return project;
}

} // namespace

HOST_TEST(OpenCreatesAHiddenWindowScaledByTheMonitorDpi) {
    struct Row {
        const char* dpi;
        const char* expected;
    };
    // Truncated, not rounded: 10 x 1.75 = 17.5 gives 17.
    const Row rows[] = {
        {"96", "10,10 1280x720"},
        {"120", "12,12 1600x900"},
        {"144", "15,15 1920x1080"},
        {"168", "17,17 2240x1260"},
    };
    for (const Row& row : rows) {
        // Declared before the window so that it is destroyed after it: the DPI setting stays in
        // force until the window is gone, and the next row starts with an empty log.
        StandInSettings settings{{"KORVO_STANDIN_DPI", row.dpi}};
        ProbeWindow window;
        CHECK(window.Open(L"Korvo", {10, 10}, {1280, 720}));
        CHECK_EQ_CASE(RectText(OuterRect(window.Handle())), std::string(row.expected), row.dpi);
        CHECK(!::IsWindowVisible(window.Handle()));
        CHECK_EQ_CASE(SplitLogLines(KorvoStandInLog()).at(0), std::string("dpi-query primary=1"), row.dpi);
        // The client area is the outer size less the frame and the title bar.
        const RECT client = window.ClientBounds();
        CHECK(client.left == 0 && client.top == 0);
        CHECK(client.right < OuterRect(window.Handle()).right - OuterRect(window.Handle()).left);
        CHECK(client.bottom < OuterRect(window.Handle()).bottom - OuterRect(window.Handle()).top);
    }
}

HOST_TEST(OpenTwiceReplacesTheFirstWindowAndKeepsTheClass) {
    ProbeWindow window;
    CHECK(window.Open(L"first", {10, 10}, {400, 300}));
    // Kept aside because the second Open overwrites the object's handle.
    HWND first = window.Handle();
    // The teardown at the start of Open runs the destroyed hook even without a window.
    CHECK_EQ(window.destroyedCount, 1);
    CHECK(window.Open(L"second", {10, 10}, {400, 300}));
    CHECK(!::IsWindow(first));
    CHECK(::IsWindow(window.Handle()));
    // Once from the teardown, once from WM_DESTROY of the first window, once more for the second Open.
    CHECK_EQ(window.destroyedCount, 3);
    CHECK_EQ(window.createdCount, 2);
    // The object itself still counts as live during the second Open, so the teardown inside it
    // leaves the class registered.
    CHECK(HostClassRegistered());
}

// b is destroyed first and lowers the count of live objects from 2 to 1, which keeps the class; a
// lowers it to 0 and unregisters it. The next Open then has to register it again.
HOST_TEST(TheClassGoesWithTheLastWindowObjectAndComesBackWithTheNextOpen) {
    {
        ProbeWindow a;
        ProbeWindow b;
        CHECK(a.Open(L"a", {10, 10}, {300, 200}));
        CHECK(b.Open(L"b", {20, 20}, {300, 200}));
    }
    CHECK(!HostClassRegistered());
    ProbeWindow again;
    CHECK(again.Open(L"again", {10, 10}, {300, 200}));
    CHECK(HostClassRegistered());
}

HOST_TEST(DestroyingTheWindowPostsQuitOnlyWhenAsked) {
    // Drops a quit message left by earlier code, which would make the first check below fail.
    TakeQuitMessage();
    ProbeWindow window;
    CHECK(window.Open(L"stays", {10, 10}, {300, 200}));
    ::DestroyWindow(window.Handle());
    // DestroyWindow was called from outside the object, so it is the WM_DESTROY handler that must
    // have cleared the handle.
    CHECK(window.Handle() == nullptr);
    CHECK(!TakeQuitMessage());

    CHECK(window.Open(L"quits", {10, 10}, {300, 200}));
    window.SetExitOnClose(true);
    // Taken after Open, whose own teardown has already called the hook once. The direct
    // DestroyWindow bypasses Teardown, so exactly one more call is expected.
    const int destroyedBefore = window.destroyedCount;
    ::DestroyWindow(window.Handle());
    CHECK_EQ(window.destroyedCount, destroyedBefore + 1);
    CHECK(TakeQuitMessage());
}

HOST_TEST(OpenFailsWithoutRunningTheHookWhenTheClassIsMissing) {
    ProbeWindow window;
    CHECK(window.Open(L"first", {10, 10}, {300, 200}));
    ::DestroyWindow(window.Handle());
    // Someone else removed the class while the record still says registered.
    CHECK(::UnregisterClassW(kHostWindowClassName, ::GetModuleHandleW(nullptr)));
    const int createdBefore = window.createdCount;
    // The stale record makes Open skip the registration, so CreateWindowExW finds no class and
    // Open returns before it reaches OnCreated.
    CHECK(!window.Open(L"second", {10, 10}, {300, 200}));
    CHECK(window.Handle() == nullptr);
    CHECK_EQ(window.createdCount, createdBefore);
}

HOST_TEST(ARefusedCreatedHookFailsOpenAndLeavesTheWindowHidden) {
    ProbeWindow window;
    window.createdAnswer = false;
    CHECK(!window.Open(L"refused", {10, 10}, {300, 200}));
    // The handle was stored during WM_NCCREATE, before the hook ran, and a refusal does not
    // destroy the window. It goes with the object or with the next Open.
    CHECK(window.Handle() != nullptr);
    CHECK(!::IsWindowVisible(window.Handle()));
}

HOST_TEST(TheChildFillsTheClientAreaAndFollowsResizesAndDpiChanges) {
    ProbeWindow window;
    CHECK(window.Open(L"parent", {10, 10}, {640, 480}));
    // Created at 10x10, so matching the client area afterwards proves that EmbedChild resized it.
    // A plain STATIC has no border, so its client rectangle is its full size.
    HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.Handle(), nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    window.EmbedChild(child);
    CHECK(::GetParent(child) == window.Handle());
    RECT childRect{};
    ::GetClientRect(child, &childRect);
    CHECK_EQ(RectText(childRect), RectText(window.ClientBounds()));

    ::SetWindowPos(window.Handle(), nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::GetClientRect(child, &childRect);
    // SetWindowPos has already delivered WM_SIZE to the parent, which moved the child.
    CHECK_EQ(RectText(childRect), RectText(window.ClientBounds()));

    // The suggested rectangle of a move to a 144 DPI monitor.
    RECT suggested{30, 40, 30 + 960, 40 + 720};
    CHECK_EQ(::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
             0);
    CHECK_EQ(RectText(OuterRect(window.Handle())), RectText(suggested));
    ::GetClientRect(child, &childRect);
    // The DPI handler does not touch the child itself; resizing the parent triggers WM_SIZE, and
    // that fits the child.
    CHECK_EQ(RectText(childRect), RectText(window.ClientBounds()));
}

HOST_TEST(ActivationWithoutAChildIsHandledByTheBase) {
    ProbeWindow window;
    CHECK(window.Open(L"alone", {10, 10}, {300, 200}));
    CHECK_EQ(::SendMessageW(window.Handle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
    CHECK(window.ChildHandle() == nullptr);
}

HOST_TEST(TheTitleBarFollowsTheLightThemeSetting) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY personalize = nullptr;
    CHECK_EQ(
        ::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &personalize, nullptr),
        ERROR_SUCCESS);
    if (!personalize) return;
    DWORD saved = 0;
    DWORD savedSize = sizeof(saved);
    // The test works on the user's real setting, so the value is read here and put back at the
    // end.
    const bool hadValue = ::RegGetValueW(personalize, nullptr, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &saved,
                                         &savedSize) == ERROR_SUCCESS;

    struct Row {
        const char* name;
        int value;    // -1: no value; -2: a text value
        int expected; // -1: nothing to set
    };
    const Row rows[] = {
        {"dark", 0, TRUE},   {"light", 1, FALSE},     {"other nonzero", 7, FALSE},
        {"missing", -1, -1}, {"not a DWORD", -2, -1},
    };
    // Each row starts by deleting the value. Without that, the "missing" row would still find the
    // 7 of the row before it and read as light instead of unset.
    for (const Row& row : rows) {
        ::RegDeleteValueW(personalize, L"AppsUseLightTheme");
        if (row.value >= 0) {
            const DWORD value = static_cast<DWORD>(row.value);
            ::RegSetValueExW(personalize, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof(value));
        } else if (row.value == -2) {
            // The text "0" would mean dark if it were converted to a number, so a result of -1
            // shows that the type is checked.
            const wchar_t text[] = L"0";
            ::RegSetValueExW(personalize, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof(text));
        }
        const std::optional<BOOL> dark = ReadTitleBarDarkMode();
        // Folds the optional into one integer: TRUE is 1, FALSE is 0 and an empty result is -1,
        // the value the rows use for nothing to set.
        CHECK_EQ_CASE(dark ? static_cast<int>(*dark) : -1, row.expected, row.name);
    }

    ::RegDeleteValueW(personalize, L"AppsUseLightTheme");
    if (hadValue)
        ::RegSetValueExW(personalize, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved),
                         sizeof(saved));
    ::RegCloseKey(personalize);
}

HOST_TEST(HostWindowReleasesItsControllerOnceWhenDestroyedWithItsWindowOpen) {
    // The empty list sets no variable but still clears the log, so the counts below cover this
    // test alone.
    StandInSettings settings{};
    {
        HostWindow window(TestProject());
        CHECK(window.Open(L"Korvo", {10, 10}, {640, 480}));
        CHECK(!::IsWindowVisible(window.Handle()));
    }
    const std::vector<std::string> log = SplitLogLines(KorvoStandInLog());
    CHECK_EQ(CountLinesStartingWith(log, "release-controller"), 1);
    CHECK_EQ(CountLinesStartingWith(log, "shown"), 0);
}

HOST_TEST(HostWindowReleasesItsControllerAtWmDestroyAndNotAgain) {
    StandInSettings settings{};
    {
        HostWindow window(TestProject());
        CHECK(window.Open(L"Korvo", {10, 10}, {640, 480}));
        ::DestroyWindow(window.Handle());
        // Checked while the object is still alive, which ties the release to WM_DESTROY and not to
        // the destructor.
        CHECK_EQ(CountLinesStartingWith(SplitLogLines(KorvoStandInLog()), "release-controller"), 1);
    }
    // The log has not been cleared since, so a second release by the destructor would raise this
    // to 2.
    CHECK_EQ(CountLinesStartingWith(SplitLogLines(KorvoStandInLog()), "release-controller"), 1);
}

HOST_TEST(HostWindowWithoutAViewFailsOpenRegistersNothingAndReleasesWithTheObject) {
    const char* modes[] = {"no-view", "no-engine"};
    for (const char* mode : modes) {
        // Set before HostWindow is constructed, because the engine reads its settings at each
        // call.
        StandInSettings settings{{"KORVO_STANDIN_MODE", mode}};
        {
            HostWindow window(TestProject());
            CHECK(!window.Open(L"Korvo", {10, 10}, {640, 480}));
            CHECK(!::IsWindowVisible(window.Handle()));
            // Held until the object goes.
            CHECK_EQ_CASE(CountLinesStartingWith(SplitLogLines(KorvoStandInLog()), "release-controller"), 0, mode);
        }
        const std::vector<std::string> log = SplitLogLines(KorvoStandInLog());
        // The std::string makes this a comparison of text, not of pointers. One release is
        // expected for "no-view" and none for "no-engine".
        CHECK_EQ_CASE(CountLinesStartingWith(log, "release-controller"), mode == std::string("no-view") ? 1 : 0, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(log, "get-registrar"), 0, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(log, "set-next-frame-callback"), 0, mode);
        CHECK_EQ_CASE(CountLinesStartingWith(log, "shown"), 0, mode);
    }
}
