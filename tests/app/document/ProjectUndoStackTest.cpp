/*
 * Drives ProjectUndoStack through registrations, undos, redos and clears, and checks which
 * documents and names end up in its two lists. A step stores the document as it was before a
 * change; popUndo and popRedo take the present document, hand back the stored entry and keep the
 * present one in the opposite list under the same name. Neighbouring registrations with one key
 * fold into a single step until the key is closed by endCoalescing, a pop, a clear or a different
 * registration.
 */
#include "app/document/ProjectUndoStack.h"

#include <gtest/gtest.h>

#include <string>

namespace corvinelle::document {
namespace {

// Documents told apart by their energy value.
ProjectDocument snapshot(int n) {
    ProjectDocument d;
    // The quotient is the double nearest to the decimal value, so snapshot(1) compares equal to
    // the literal 0.01 without a tolerance.
    d.dynamics = n / 100.0;
    return d;
}

double energyOf(const ProjectUndoEntry& e) { return e.document.dynamics; }

TEST(ProjectUndoStack, CoalescingBySequence) {
    // A registration with a key ("K", "L") or without one (""), endCoalescing ("end"), an undo
    // ("undo") or clear ("clear").
    const struct { std::vector<std::string> ops; std::size_t undoSteps; std::size_t redoSteps; } cases[] = {
        {{"K", "K", "K"}, 1, 0},
        {{"K", "L", "K"}, 3, 0},
        {{"K", "end", "K"}, 2, 0},
        {{"K", "", "K"}, 3, 0},
        {{"", ""}, 2, 0},
        // The undo closed K: the second K is a new step and empties the redo list.
        {{"K", "undo", "K"}, 1, 0},
        {{"K", "undo"}, 0, 1},
        {{"K", "clear", "K"}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ops));
        ProjectUndoStack stack;
        int n = 0;
        for (const auto& op : c.ops) {
            // Every operation gets its own number, so the documents and step names in a run differ
            // and only the key can make steps fold.
            ++n;
            if (op == "end") {
                stack.endCoalescing();
            } else if (op == "undo") {
                stack.popUndo(snapshot(n));
            } else if (op == "clear") {
                stack.clear();
            } else {
                // An empty string becomes no key at all. Steps without a key stay apart, which is
                // why two of them in a row count as 2.
                stack.registerStep(snapshot(n), "Step " + std::to_string(n),
                                   op.empty() ? std::nullopt : std::optional<std::string>(op));
            }
        }
        EXPECT_EQ(stack.undoEntries().size(), c.undoSteps);
        EXPECT_EQ(stack.redoEntries().size(), c.redoSteps);
    }
}

TEST(ProjectUndoStack, CoalescedRunKeepsTheStateBeforeItsFirstChange) {
    ProjectUndoStack stack;
    stack.registerStep(snapshot(1), "Energy", "energy");
    stack.registerStep(snapshot(2), "Title", "energy");  // same key: dropped, name included
    stack.registerStep(snapshot(3), "Energy", "energy");
    ASSERT_EQ(stack.undoActionName(), "Energy");
    // snapshot(4) plays the state after the whole run. What comes back is snapshot(1), the state
    // before the first of the three changes, so one undo reverts them all.
    const auto undone = stack.popUndo(snapshot(4));
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->actionName, "Energy");
    EXPECT_EQ(energyOf(*undone), 0.01);
    EXPECT_FALSE(stack.canUndo());
}

TEST(ProjectUndoStack, DepthDropsTheOldestSteps) {
    ProjectUndoStack stack;
    for (int n = 1; n <= 51; ++n) stack.registerStep(snapshot(n), "Step");
    // Without a key the equal names do not fold. 51 steps meet a default depth of 50, so
    // snapshot(1) drops out, 0.02 becomes the oldest and 0.51 stays the newest.
    ASSERT_EQ(stack.undoEntries().size(), 50u);
    EXPECT_EQ(energyOf(stack.undoEntries().front()), 0.02);
    EXPECT_EQ(energyOf(stack.undoEntries().back()), 0.51);

    // Depths of 0 and -3 behave like 1: the newest step is kept even then.
    for (const int depth : {0, -3, 1}) {
        SCOPED_TRACE(depth);
        ProjectUndoStack shallow(depth);
        shallow.registerStep(snapshot(1), "One");
        shallow.registerStep(snapshot(2), "Two");
        ASSERT_EQ(shallow.undoEntries().size(), 1u);
        EXPECT_EQ(shallow.undoActionName(), "Two");
        // A redo brings its step back without going over the depth either.
        shallow.popUndo(snapshot(3));
        // The undo left its list empty and the redo fills it again with one entry, which is just
        // the depth.
        shallow.popRedo(snapshot(4));
        EXPECT_EQ(shallow.undoEntries().size(), 1u);
        EXPECT_TRUE(shallow.redoEntries().empty());
    }
}

TEST(ProjectUndoStack, PoppingAnEmptyListChangesNothingButClosesTheKey) {
    ProjectUndoStack stack;
    EXPECT_FALSE(stack.popUndo(snapshot(1)));
    EXPECT_FALSE(stack.popRedo(snapshot(1)));
    EXPECT_FALSE(stack.canUndo());
    EXPECT_FALSE(stack.canRedo());
    EXPECT_EQ(stack.undoActionName(), std::nullopt);
    EXPECT_EQ(stack.redoActionName(), std::nullopt);

    stack.registerStep(snapshot(1), "Drag", "focus");
    // A copy of the list, taken to show that the failed redo leaves it as it was.
    const auto undoBefore = stack.undoEntries();
    EXPECT_FALSE(stack.popRedo(snapshot(2)));
    EXPECT_EQ(stack.undoEntries(), undoBefore);
    EXPECT_TRUE(stack.redoEntries().empty());
    stack.registerStep(snapshot(3), "Drag", "focus");  // the empty pop closed "focus"
    EXPECT_EQ(stack.undoEntries().size(), 2u);

    // Two undos empty the list and leave two entries to redo; a third must not add snapshot(6) to
    // them.
    stack.popUndo(snapshot(4));
    stack.popUndo(snapshot(5));
    const auto redoBefore = stack.redoEntries();
    EXPECT_FALSE(stack.popUndo(snapshot(6)));
    EXPECT_EQ(stack.redoEntries(), redoBefore);
    EXPECT_TRUE(stack.undoEntries().empty());
}

TEST(ProjectUndoStack, ActionNameTravelsThroughUndoRedoUndo) {
    const ProjectDocument before = snapshot(1);
    const ProjectDocument after = snapshot(2);
    ProjectUndoStack stack;
    stack.registerStep(before, "Trim Clip", "trim");

    const auto undone = stack.popUndo(after);
    ASSERT_TRUE(undone);
    // The stored document comes back, not the one passed in. The latter waits in the redo list and
    // is what popRedo returns below, still named "Trim Clip".
    EXPECT_EQ(*undone, (ProjectUndoEntry{"Trim Clip", before}));
    EXPECT_TRUE(stack.canRedo());
    EXPECT_EQ(stack.redoActionName(), "Trim Clip");
    EXPECT_EQ(stack.undoActionName(), std::nullopt);

    const auto redone = stack.popRedo(before);
    ASSERT_TRUE(redone);
    EXPECT_EQ(*redone, (ProjectUndoEntry{"Trim Clip", after}));
    EXPECT_EQ(stack.undoActionName(), "Trim Clip");
    EXPECT_FALSE(stack.canRedo());

    const auto again = stack.popUndo(after);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (ProjectUndoEntry{"Trim Clip", before}));

    // A new change drops what could be redone.
    stack.registerStep(before, "Energy");
    EXPECT_FALSE(stack.canRedo());
    stack.clear();
    EXPECT_FALSE(stack.canUndo());
}

}  // namespace
}  // namespace corvinelle::document
