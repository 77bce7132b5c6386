/*
 * Plays the user on live widgets: finds them by object name or by label, sends them mouse, key and
 * wheel events, and reads back their texts and pictures. An action first waits, through the wait
 * function given to the constructor, until its target is there, and returns false if that times
 * out. Widgets are looked up anew for each check, since waiting can let the application create or
 * destroy them. The star and change measures at the end work on pictures alone.
 */
#include "window_robot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

WindowRobot::WindowRobot(QWidget* window, Wait wait) : _window(window), _wait(std::move(wait)) {}

// The robot's own window is searched first, then the other visible top-level windows; the first
// visible match wins. A hidden widget of the same name is passed over, and null means nothing by
// that name is shown.
QWidget* WindowRobot::find(const QString& name) const {
    if (!_window) return nullptr;
    // Dialogs and pages open as windows of their own: every shown top-level window counts.
    QList<QWidget*> roots{_window};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != _window && top->isVisible()) roots << top;
    for (QWidget* root : roots) {
        if (root->objectName() == name && root->isVisible()) return root;
        for (QWidget* widget : root->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(root) && root->isVisible()) return widget;
    }
    return nullptr;
}

// Dialogs come before the main window, so a label found both in an open dialog and on the window
// behind it means the dialog's. The whole text must match, either a button's text as it was set or
// a widget's accessible name.
QWidget* WindowRobot::findText(const QString& label) const {
    if (!_window) return nullptr;
    QList<QWidget*> roots;
    for (QDialog* dialog : _window->findChildren<QDialog*>())
        if (dialog->isVisible()) roots << dialog;
    // A dialog that is a child of the window is also a top-level widget; the check keeps it from
    // being searched twice.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<QDialog*>(top) && !roots.contains(top)) roots << top;
    roots << _window;
    for (QWidget* root : roots) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(root)) continue;
            const auto* button = qobject_cast<const QAbstractButton*>(widget);
            if ((button && button->text() == label) || widget->accessibleName() == label) return widget;
        }
    }
    return nullptr;
}

bool WindowRobot::waitShown(const QString& name, int timeoutMs) {
    return _wait([&] { return find(name) != nullptr; }, timeoutMs);
}

bool WindowRobot::waitGone(const QString& name, int timeoutMs) {
    // Also true at once for a name that was never shown.
    return _wait([&] { return find(name) == nullptr; }, timeoutMs);
}

bool WindowRobot::click(const QString& name, int timeoutMs) {
    if (!_wait([&] { return find(name) && find(name)->isEnabled(); }, timeoutMs)) return false;
    QWidget* widget = find(name);
    return clickAt(name, widget->rect().center(), timeoutMs);
}

// The place is in the widget's own coordinates, not the window's.
bool WindowRobot::clickAt(const QString& name, QPoint at, int timeoutMs) {
    if (!_wait([&] { return find(name) && find(name)->isEnabled(); }, timeoutMs)) return false;
    clickOn(find(name), at);
    return true;
}

// Walks up through all the parents, so with nested scroll areas each one is scrolled, the
// innermost first.
void WindowRobot::clickOn(QWidget* widget, QPoint at) {
    // Scrolled into sight first, as a user scrolls a strip or a list to what they want.
    if (!widget->visibleRegion().contains(at))
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, 0);
    // The click lands on the window at that place: whatever lies on top there takes it.
    QWidget* top = widget->window();
    // A window without a native handle can't take the click, so it then goes straight to the
    // widget.
    if (QWindow* handle = top->windowHandle())
        QTest::mouseClick(handle, Qt::LeftButton, {}, widget->mapTo(top, at));
    else QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

bool WindowRobot::clickText(const QString& label, int timeoutMs) {
    if (!_wait([&] { return findText(label) && findText(label)->isEnabled(); }, timeoutMs)) return false;
    QWidget* widget = findText(label);
    clickOn(widget, widget->rect().center());
    return true;
}

// Rows count from 0, and the wait lasts until the model holds that row: row 2 needs at least
// three.
bool WindowRobot::clickRow(const QString& listName, int row, int timeoutMs) {
    const auto list = [&] { return qobject_cast<QAbstractItemView*>(find(listName)); };
    if (!_wait([&] { return list() && list()->model() && list()->model()->rowCount() > row; }, timeoutMs)) return false;
    QAbstractItemView* view = list();
    const QModelIndex index = view->model()->index(row, 0);
    // Scrolling comes before visualRect(), whose result is relative to the viewport and moves with
    // it. The click goes to the viewport for the same reason.
    view->scrollTo(index);
    clickOn(view->viewport(), view->visualRect(index).center());
    return true;
}

bool WindowRobot::clickRowReading(const QString& listName, const QString& text, int timeoutMs) {
    const auto rowReading = [&]() -> int {
        const QStringList rows = rowsOf(listName);
        // The space keeps a name from matching a longer one: "M3" finds "M3 cluster" but not
        // "M31". The first such row wins.
        for (int row = 0; row < rows.size(); ++row)
            if (rows[row] == text || rows[row].startsWith(text + u' ')) return int(row);
        return -1;
    };
    if (!_wait([&] { return rowReading() >= 0; }, timeoutMs)) return false;
    return clickRow(listName, rowReading(), timeoutMs);
}

bool WindowRobot::replaceText(const QString& name, const QString& text, int timeoutMs) {
    if (!_wait([&] { return find(name) && find(name)->isEnabled(); }, timeoutMs)) return false;
    QWidget* widget = find(name);
    widget->setFocus(Qt::MouseFocusReason);
    // What the field holds, selected as a double click selects it, then the keys over it.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(widget)) box->selectAll();
    else QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    // The first key replaces the selection. With an empty text no key is sent and the old content
    // stays.
    QTest::keyClicks(widget, text);
    return true;
}

bool WindowRobot::type(const QString& name, const QString& text, int timeoutMs) {
    if (!_wait([&] { return find(name) && find(name)->isEnabled(); }, timeoutMs)) return false;
    QWidget* widget = find(name);
    // Focus by mouse leaves a line edit's content unselected. With a Tab reason it would all be
    // selected and the keys would replace it.
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(widget, text);
    return true;
}

// Waits only for the widget to be shown; unlike type(), it doesn't ask that it be enabled.
bool WindowRobot::key(const QString& name, Qt::Key key, int timeoutMs) {
    if (!waitShown(name, timeoutMs)) return false;
    QWidget* widget = find(name);
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(widget, key);
    return true;
}

// Positive notches turn the wheel towards the user, which scrolls down: 3 sends three events of
// -120, the angle Qt gives one ordinary notch, and -1 sends one of 120.
bool WindowRobot::wheel(const QString& name, int notches, int timeoutMs) {
    if (!waitShown(name, timeoutMs)) return false;
    QWidget* widget = find(name);
    const QPoint centre = widget->rect().center();
    // A wheel over a scrolled page turns its scroll area: the event goes to the area's viewport,
    // where a wheel under the pointer lands once the page's own controls leave it.
    QWidget* target = widget;
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            target = area->viewport();
            break;
        }
    const QPoint at = widget->mapTo(target, centre);
    // Each notch its own event, as a wheel sends them.
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
    }
    return true;
}

// Joins what the widget shows with its accessible name, description and tool tip, one per line,
// leaving out empty ones. A text that is also the accessible name appears twice. Null gives an
// empty string, so callers can pass a failed find().
QString WindowRobot::textOf(const QWidget* widget) {
    if (!widget) return {};
    QStringList lines;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) lines << label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) lines << field->text();
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(widget)) lines << box->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) lines << button->text();
    lines << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip();
    lines.removeAll(QString());
    return lines.join(u'\n');
}

QString WindowRobot::text(const QString& name) const {
    return textOf(find(name));
}

// Takes the display text of the first column. The place in the list is the row number, which
// clickRowReading() relies on.
QStringList WindowRobot::rowsOf(const QString& listName) const {
    QStringList rows;
    if (const auto* view = qobject_cast<QAbstractItemView*>(find(listName)); view && view->model())
        for (int row = 0; row < view->model()->rowCount(); ++row)
            rows << view->model()->index(row, 0).data().toString();
    return rows;
}

// Reads the widgets below the named one, not that widget's own text.
QStringList WindowRobot::textsIn(const QString& name) const {
    QWidget* root = find(name);
    if (!root) return {};
    QStringList texts;
    for (const QWidget* widget : root->findChildren<QWidget*>())
        if (widget->isVisibleTo(root))
            if (const QString text = textOf(widget); !text.isEmpty()) texts << text;
    return texts;
}

// Tells which texts leave marks in a picture of the window: each widget's area is checked for
// pixels that differ from its background. It doesn't read the letters, so the text returned is
// still what the widget reports.
QStringList WindowRobot::drawnTextsIn(const QString& name) const {
    QWidget* root = find(name);
    if (!root || !_window) return {};
    QApplication::processEvents();
    const QImage shot = _window->grab().toImage();
    // The picture is in device pixels: at a scale of 2, a widget at x 100 starts at x 200 in it.
    const double scale = shot.devicePixelRatio();
    QStringList texts;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const QString text = textOf(widget);
        if (text.isEmpty()) continue;
        // Cut above or below by a scroll area's viewport or a parent's edge, it is not drawn whole.
        const QRect seen = widget->visibleRegion().boundingRect();
        if (seen.isEmpty() || seen.top() > 0 || seen.bottom() < widget->rect().bottom()) continue;
        const QRect inWindow(widget->mapTo(_window, seen.topLeft()), seen.size());
        const QRect inShot(QPoint(int(inWindow.left() * scale), int(inWindow.top() * scale)),
                           QSize(int(inWindow.width() * scale), int(inWindow.height() * scale)));
        if (!shot.rect().contains(inShot) || inShot.isEmpty()) continue;
        // The area's top left pixel stands for the background; eight pixels of another colour are
        // enough, and the count stops there.
        const QRgb ground = shot.pixel(inShot.topLeft());
        int ink = 0;
        for (int y = inShot.top(); y <= inShot.bottom() && ink < 8; ++y)
            for (int x = inShot.left(); x <= inShot.right() && ink < 8; ++x)
                ink += shot.pixel(x, y) != ground;
        if (ink >= 8) texts << text;
    }
    return texts;
}

// A missing widget reads as empty text, so this also waits for the widget to appear.
bool WindowRobot::waitText(const QString& name, const QString& part, int timeoutMs) {
    return _wait([&] { return text(name).contains(part); }, timeoutMs);
}

bool WindowRobot::waitTextInside(const QString& name, const QString& part, int timeoutMs) {
    return _wait([&] { return textsIn(name).join(u'\n').contains(part); }, timeoutMs);
}


// The file's suffix chooses the format. Dialogs that are windows of their own aren't in the
// picture.
bool WindowRobot::savePicture(const QString& path) const {
    QApplication::processEvents();
    return _window && _window->grab().save(path);
}

// Eight-bit gray, so that two grabs can be compared by brightness alone. An unknown name gives a
// null picture.
QImage WindowRobot::grab(const QString& name) const {
    QWidget* widget = find(name);
    if (!widget) return {};
    return widget->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
}

int WindowRobot::starsIn(const QImage& picture) {
    return int(starsAt(picture).size());
}

// Measures the sky's brightness and noise over the whole picture, then tests each pixel above the
// threshold against the 11 by 11 square round it.
QList<QPoint> WindowRobot::starsAt(const QImage& picture) {
    if (picture.isNull()) return {};
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    // The sky's level and its noise: the median of the picture and the median distance from it.
    std::vector<int> levels;
    levels.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            levels.push_back(gray.constScanLine(y)[x]);
    // Takes a copy because nth_element reorders the values. It needs at least one value, which the
    // null check above ensures.
    const auto middle = [](std::vector<int> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const int median = middle(levels);
    for (int& v : levels)
        v = std::abs(v - median);
    // For normally distributed noise, 1.48 times the median distance approximates the standard
    // deviation. A median of 20 and a distance of 2 give a noise of 2.96, a threshold of 34.8 and
    // a half level of 27.4. On a perfectly even sky the floor of 6 applies, giving 26 and 23.
    const double noise = 1.48 * middle(levels);
    const double threshold = median + std::max(6.0, 5 * noise);
    const double half = (median + threshold) / 2;
    // A star: a pixel above the sky by five times its noise, the brightest round it, with bright
    // neighbours (a hot pixel is one alone), and dark all round at 5 px (a line, a frame, a label
    // or the Moon reaches out that far).
    QList<QPoint> stars;
    // The margin keeps the square and its row pointers inside the picture; one under 13 pixels
    // wide or high yields no stars.
    for (int y = 6; y < h - 6; ++y) {
        for (int x = 6; x < w - 6; ++x) {
            const int v = gray.constScanLine(y)[x];
            if (v < threshold) continue;
            bool peak = true;
            int ring = 0, near = 0;
            for (int j = -5; j <= 5 && peak; ++j) {
                const uchar* row = gray.constScanLine(y + j);
                for (int i = -5; i <= 5; ++i) {
                    if (!i && !j) continue;
                    const int u = row[x + i];
                    // Of equally bright pixels the first in reading order stays the peak, so a
                    // star with a flat top two pixels wide counts once.
                    if (u > v || (u == v && (j < 0 || (j == 0 && i < 0)))) peak = false;
                    if ((std::abs(i) == 5 || std::abs(j) == 5) && u >= half) ++ring;
                    if (std::abs(i) <= 1 && std::abs(j) <= 1 && u >= half) ++near;
                }
            }
            if (peak && ring == 0 && near >= 2) stars << QPoint(x, y);
        }
    }
    return stars;
}

// The share of the second picture's stars that have one of the first within 3 px both across and
// down. If 3 of 4 do, the result is 0.75, however many the first holds, so the order of the
// pictures matters. No stars in the second gives 0.
double WindowRobot::starsInCommon(const QImage& first, const QImage& second) {
    const QList<QPoint> before = starsAt(first), after = starsAt(second);
    if (after.isEmpty()) return 0;
    int common = 0;
    for (const QPoint& star : after)
        common += std::any_of(before.begin(), before.end(), [&](QPoint other) {
            return std::abs(other.x() - star.x()) <= 3 && std::abs(other.y() - star.y()) <= 3;
        });
    return double(common) / double(after.size());
}

// The share of pixels whose gray level moved by more than the tolerance: with 8, a step from 100
// to 108 doesn't count and one to 109 does. Null pictures or different sizes count as wholly
// changed.
double WindowRobot::changed(const QImage& before, const QImage& after, int tolerance) {
    if (before.isNull() || after.isNull() || before.size() != after.size()) return 1.0;
    const QImage a = before.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = after.convertToFormat(QImage::Format_Grayscale8);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])) > tolerance) ++differing;
    return double(differing) / double(a.width() * a.height());
}
