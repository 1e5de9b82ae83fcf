/*
 * Drives a shown ContentView over a real AppModel and checks what it does with model changes and
 * with the Delete key. Model edits go in through the setters and come out as strip-key signals or
 * an autosave time, while key presses are sent to the window so that normal focus handling decides
 * who receives them. The window must be exposed and active before any key is sent.
 */
#include "app/views/ContentView.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/views/LaneFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::waitUntil;

// The model is declared before the view, which is built from it, so it is constructed first and
// destroyed last. The text field belongs to its parent widget and stands in the controls slot as a
// rival for keyboard focus.
struct Content {
    model::AppModel model;
    ContentView view{model};
    QLineEdit* field = new QLineEdit(view.controlsSlot());
    int deletions = 0;
    Content() {
        view.controlsSlot()->layout()->addWidget(field);
        view.setDeleteSelection([this] { ++deletions; });
        view.resize(1000, 600);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
};

// The key is the clip count and the length with one decimal, so two clips over 10 seconds give
// "2:10.0". Four timeline writes yield three signals, since changing only a transition leaves the
// key as it was.
TEST(ContentView, StripKeyIsEmittedOnlyWhenCountOrLengthChange) {
    Content c;
    QSignalSpy keys(&c.view, &ContentView::timelineStripKeyChanged);
    EXPECT_EQ(c.view.timelineStripKey(), "empty");

    c.model.setTimeline(testing::photoTimeline(2, 10));
    auto edited = testing::photoTimeline(2, 10);
    edited.clips[0].transition = "crossfade";  // same count and length
    c.model.setTimeline(edited);
    c.model.setTimeline(testing::photoTimeline(3, 10));  // a clip added
    c.model.setTimeline(std::nullopt);

    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0][0].toString(), "2:10.0");
    EXPECT_EQ(keys[1][0].toString(), "3:10.0");
    EXPECT_EQ(keys[2][0].toString(), "empty");
}

TEST(ContentView, DeleteEditsFocusedTextElseRemovesSelectionElsePasses) {
    Content c;
    c.model.setTimeline(testing::photoTimeline(2, 10));
    c.view.setFocus();  // out of the text field, which took the focus when the window opened
    ASSERT_FALSE(c.field->hasFocus());

    // Nothing selected: the key is not used.
    QTest::keyClick(c.view.windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(c.deletions, 0);

    c.model.selectClip("c1");
    ASSERT_TRUE(c.model.canDeleteSelection());
    QTest::keyClick(c.view.windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(c.deletions, 1);

    // A text field keeps the key, selection or not.
    c.field->setText("abc");
    // Delete removes the character after the cursor, so the cursor goes to 0 and "abc" must become
    // "bc". The clip selected above stays selected, which shows that focus wins over selection.
    c.field->setFocus();
    c.field->setCursorPosition(0);
    ASSERT_TRUE(waitUntil([&] { return c.field->hasFocus(); }, 2000));
    QTest::keyClick(c.view.windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(c.field->text(), "bc");
    EXPECT_EQ(c.deletions, 1);
}

TEST(ContentView, SelectionChangeIsAutosaved) {
    Content c;
    c.model.setMediaFiles({"/photos/p0.jpg"});
    c.model.setTimeline(testing::photoTimeline(1, 4));
    // The setup writes above must not have autosaved yet, or the wait below would prove nothing
    // about the selection.
    ASSERT_FALSE(c.model.lastAutosavedAt().has_value());
    c.model.selectClip("c0");
    EXPECT_TRUE(waitUntil([&] { return c.model.lastAutosavedAt().has_value(); }, 5000));
}

TEST(ContentView, TitlesWindowsButNotDialogs) {
    QWidget window;
    QDialog dialog;
    dialog.setWindowTitle("Save");
    window.show();
    dialog.show();
    ContentView::syncMainWindowTitle("Trip");
    EXPECT_EQ(window.windowTitle(), "Trip");
    EXPECT_EQ(dialog.windowTitle(), "Save");
}

}  // namespace
}  // namespace corvinelle::views
