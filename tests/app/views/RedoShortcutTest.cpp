/*
 * Checks which side acts on an undo, a redo or Ctrl+Y: the text field that holds the focus, or the
 * project's own history. The fixture waits for an active window and leaves the model with one
 * undone border change, so each test begins with a redo at hand. Model calls that return tasks are
 * run to their end before the results are read. Key chords go to the window's handle, not to a
 * widget, so the shortcut can see them before the focused widget does.
 */
#include "app/views/RedoShortcut.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::runToEnd;
using testsupport::waitUntil;

// A widget that holds the focus and counts the presses of Y that reach it.
class KeyCounter : public QWidget {
public:
    int presses = 0;

protected:
    // Adds 1 for Y and 0 for another key, whatever the modifiers, so Ctrl+Shift+Y counts as well.
    void keyPressEvent(QKeyEvent* event) override { presses += event->key() == Qt::Key_Y; }
};

struct Keys : ::testing::Test {
    model::AppModel model;
    async::CancelToken lifetime;
    QWidget window;
    void SetUp() override {
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // Activation can arrive late from the platform, and without it setFocus() would not give a
        // widget the focus.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
        // One step taken back, so there is something to redo.
        model.setPhotoBorderWidth(12.0);
        // The border goes from 12 back to 8, with nothing further to undo.
        runToEnd(model.undoEditing());
        ASSERT_TRUE(model.canRedo());
    }
    template <class W>
    W* focused(W* w) {
        // setParent() hides the widget, so show() has to follow it. The window owns it from here
        // on.
        w->setParent(&window);
        w->show();
        w->setFocus();
        return w;
    }
};

TEST_F(Keys, UndoAndRedoWhileTypingActOnTheTextAlone) {
    const QString status = model.status();
    auto* edit = focused(new QLineEdit);
    QTest::keyClicks(edit, "abc");
    runToEnd(model.undoEditing());
    EXPECT_EQ(edit->text(), "");
    runToEnd(model.redoEditing());
    EXPECT_EQ(edit->text(), "abc");

    auto* spin = focused(new QSpinBox);
    spin->setValue(5);
    QTest::keyClicks(spin, "7");
    runToEnd(model.undoEditing());
    EXPECT_EQ(spin->text(), "5") << "through the spin box's own line edit";

    // The text undos and the redo above must have left the project's border, history and status as
    // SetUp made them.
    EXPECT_EQ(model.photoBorderWidth(), 8.0);
    EXPECT_TRUE(model.canRedo());
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.status(), status);
}

TEST_F(Keys, CtrlYRedoesWhenItCanAndIsTakenEitherWay) {
    RedoShortcut shortcut(model, lifetime);
    auto* counter = focused(new KeyCounter);
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return model.status() == "Redo Border Width"; }));
    EXPECT_EQ(model.photoBorderWidth(), 12.0);
    EXPECT_FALSE(model.canRedo());
    // Nothing is left to redo now, yet the chord must still be kept from the widget, and the
    // keypad modifier must not turn it into another chord.
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(counter->presses, 0);

    // Other chords go on to the widget.
    runToEnd(model.undoEditing());
    ASSERT_TRUE(model.canRedo()) << model.status().toStdString();
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter->presses, 2);
    EXPECT_TRUE(model.canRedo());
}

TEST_F(Keys, CtrlYInATextFieldIsTheFieldsOwnRedo) {
    RedoShortcut shortcut(model, lifetime);
    auto* edit = focused(new QLineEdit);
    QTest::keyClicks(edit, "abc");
    // Leaves the field a redo of its own beside the project's, so Ctrl+Y has two candidates.
    edit->undo();
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_TRUE(model.canRedo()) << "the project's redo is left alone";
}

}  // namespace
}  // namespace corvinelle::views
