/*
 * Checks that deleteSelection() leaves a selected playlist item alone while a line edit has the
 * keyboard focus and removes it, undoably, once a button has the focus. Both halves use the same
 * model and selection, so the second shows that the first had something to delete.
 */
#include "app/model/AppModel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::waitUntil;

// The model's Delete removes nothing while the user types: the key belongs to the field.
TEST(DeleteSelection, NothingGoesWhileATextFieldHasTheFocus) {
    model::AppModel model;
    model.setPlaylist({bridge::PlaylistItem("/nowhere/a.m4a", 10.0, 0.0, 0.0, {}, QStringLiteral("a.m4a"))});
    model.selectPlaylistItem(model.playlist()[0].id());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("elsewhere"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // A widget's hasFocus() is true just in the active window, so the focus waits below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 2000));
    model.deleteSelection();
    // The removal further down is waited for, so its absence here also needs a moment in the event
    // loop.
    QTest::qWait(50);
    EXPECT_EQ(model.playlist().size(), 1u);
    EXPECT_FALSE(model.canUndo());

    button->setFocus();
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }, 2000));
    model.deleteSelection();
    EXPECT_TRUE(waitUntil([&] { return model.playlist().empty(); }, 2000));
    EXPECT_EQ(model.undoMenuTitle(), "Undo Remove Music");
}

}  // namespace
}  // namespace corvinelle::views
