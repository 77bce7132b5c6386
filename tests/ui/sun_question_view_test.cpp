// The pane's question before a GoTo to the Sun, asked through the application's own dialogs:
// Enter and Escape answer Cancel, and only the confirm button lets the GoTo go.

#include "accounts/dialog_service.h"
#include "support/camera_pane_fixture.h"
#include "widgets/widget_dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Each test gets a shown window, the widget dialog service and a pane opened on fixed sky values.
// The test body then presses a pane button, finds the resulting dialog through question() and
// reads the outcome from the pane and from pointing.
class SunQuestionViewTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        window.resize(400, 300);
        window.show();
        DialogService::install(std::make_shared<WidgetDialogService>());
        CelestialPositions p;
        p.currentLst = 17.0;
        p.currentLatitude = 47.0;
        p.sunRA = 19.0;
        p.sunDec = 10;
        p.sunAlt = 30;
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = CelestialPositions::make(std::move(p));
        open(std::move(inputs));
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early with the dialog still up. It is rejected here
        // and the events are run while the service and the pane still exist.
        if (QDialog* dialog = question()) dialog->reject();
        QApplication::processEvents();
        DialogService::install(nullptr);
        CameraPaneFixture::TearDown();
    }
    static QDialog* question() {
        // Top-level widgets include hidden ones and the plain window, so both the cast and the
        // visibility check are needed. The result is null when no dialog is showing.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }
    static bool shows(QDialog* dialog, const QString& text) {
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    }
    QWidget window;
};

} // namespace

TEST_F(SunQuestionViewTest, EnterAndEscapeCancelTheSunGotoAndOnlyTheConfirmButtonSendsIt) {
    // Qt reports the main Return key and the keypad Enter as different keys, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        pane->pressObjectButton(ActiveButton::sun);
        QApplication::processEvents();
        QDialog* dialog = question();
        ASSERT_TRUE(dialog) << "the question is asked";
        EXPECT_TRUE(shows(dialog, CameraPaneController::kSunConfirmText));
        auto* cancel = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel")) << "Cancel takes the keyboard";
        EXPECT_TRUE(cancel->isDefault());
        // The key goes to the dialog itself, not to the focused button: QDialog clicks its default
        // button on Return or Enter and rejects on Escape.
        QTest::keyClick(dialog, key);
        QApplication::processEvents();
        EXPECT_FALSE(question());
        EXPECT_TRUE(pointing->sent.empty()) << "nothing goes to the telescope";
        EXPECT_FALSE(pane->tracked().isTrackingSun);
    }

    pane->pressObjectButton(ActiveButton::sun);
    QApplication::processEvents();
    QDialog* dialog = question();
    ASSERT_TRUE(dialog);
    // The button is found by its object name, not its caption.
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QApplication::processEvents();
    // The three cancelled rounds left the list empty, so the single entry comes from this click.
    // The ASSERT also guards the indexing below.
    ASSERT_EQ(pointing->sent.size(), 1u);
    EXPECT_EQ(pointing->sent[0].name, QStringLiteral("sun"));
    EXPECT_TRUE(pane->tracked().isTrackingSun);
}
