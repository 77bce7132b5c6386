// The about-and-credits panel and the handbook as the pane's panel factory builds them.

#include "pane/info_views.h"
#include "pane/panel_factory.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/widget_shots.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <memory>

namespace {

// Builds panels through the real factory on the pane that the base fixture provides. A test calls
// open() before build(), which dereferences that pane.
class InfoViewsTest : public CameraPaneFixture {
protected:
    std::unique_ptr<QWidget> build(PanelAreaContent content) {
        // Created without a parent, so the returned pointer is the widget's sole owner.
        std::unique_ptr<QWidget> widget(factory.create(content, *pane, nullptr));
        // Deliberately low: the handbook has to be longer than the panel for the scrolling test to
        // have a range to move in.
        widget->resize(480, 220);
        widget->show();
        // Lets the show and resize take effect before a test reads the text or the scroll bar.
        testing_support::processEvents();
        return widget;
    }
    PanelFactory factory;
};

} // namespace

TEST_F(InfoViewsTest, TheFactoryBuildsBothPanelsWithTheirTexts) {
    open();
    const std::unique_ptr<QWidget> credits = build(PanelAreaContent::credits);
    // The type is proved here first, which the static_cast below relies on.
    ASSERT_NE(dynamic_cast<SettingsView*>(credits.get()), nullptr);
    EXPECT_EQ(credits->objectName(), panelViewName(PanelAreaContent::credits));
    const QString about = static_cast<SettingsView*>(credits.get())->text()->toPlainText();
    EXPECT_TRUE(about.startsWith(QStringLiteral("Korvo " KORVO_VERSION)));
    for (const char* source : {"Open-Meteo", "RainViewer", "VIIRS", "Himawari", "Small-Body Database", "Horizons",
                               "Extragalactic Database", "OpenNGC"})
        EXPECT_TRUE(about.contains(QLatin1String(source))) << source;
    EXPECT_FALSE(about.contains(QStringLiteral("missing from this build")));
    // Hard-wrapped credit lines are joined so the panel wraps them; list entries keep their lines.
    EXPECT_TRUE(about.contains(QStringLiteral("were converted from the public sources below")));
    // The line break and the two-space indent between the entries must survive the joining of
    // wrapped lines.
    EXPECT_TRUE(about.contains(QStringLiteral("M1: Stephane Dumont\n  M2: Starhopper")));
    saveShot(QStringLiteral("pane"), credits.get(), QStringLiteral("credits_panel"));

    const std::unique_ptr<QWidget> handbook = build(PanelAreaContent::handbook);
    ASSERT_NE(dynamic_cast<HandbookView*>(handbook.get()), nullptr);
    EXPECT_EQ(handbook->objectName(), panelViewName(PanelAreaContent::handbook));
    const QString guide = static_cast<HandbookView*>(handbook.get())->text()->toPlainText();
    EXPECT_TRUE(guide.contains(QStringLiteral("Polar alignment")));
    // A number sign left in the plain text would mean that Markdown headings were not interpreted.
    EXPECT_FALSE(guide.contains(QLatin1Char('#'))) << "the handbook is drawn as formatted text, not shown raw";
    saveShot(QStringLiteral("pane"), handbook.get(), QStringLiteral("handbook_panel"));
}

TEST_F(InfoViewsTest, TheHandbookScrollsByKeyboardAndWheel) {
    open();
    const std::unique_ptr<QWidget> widget = build(PanelAreaContent::handbook);
    QTextBrowser* text = static_cast<HandbookView*>(widget.get())->text();
    QScrollBar* bar = text->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the handbook is longer than the panel";
    EXPECT_EQ(text->focusPolicy(), Qt::StrongFocus);

    text->setFocus();
    QTest::keyClick(text->viewport(), Qt::Key_PageDown);
    testing_support::processEvents();
    // The position after Page Down is the baseline for the wheel, so each input has to move the
    // bar by itself.
    const int afterKey = bar->value();
    EXPECT_GT(afterKey, 0);

    // An angle delta of -120 is one notch towards the user, which scrolls down and raises the
    // bar's value.
    QWheelEvent wheel(QPointF(20, 20), text->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once and leaves ownership with the caller, so the event can live on
    // the stack and the bar can be read straight after.
    QApplication::sendEvent(text->viewport(), &wheel);
    EXPECT_GT(bar->value(), afterKey);
}
