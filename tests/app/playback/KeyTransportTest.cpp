/*
 * Sends key events to a real window and checks which of them the playback controller acts on and
 * which still reach the widgets. KeyTransport joins a controller to a fake model and a hand-moved
 * clock; its sink records the keys that got through, so an empty list means the controller kept
 * them. Focus has no controller object and tests its static focus and menu functions. Both
 * fixtures wait for the window to become active before a test starts, because focus takes effect
 * only in an active window.
 */
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::playback {
namespace {

using testsupport::waitUntil;

// A focusable widget that counts the keys that reach it.
class KeySink : public QWidget {
public:
    KeySink() { setFocusPolicy(Qt::StrongFocus); }
    std::vector<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed.push_back(e->key()); }
};

struct KeyTransport : ::testing::Test {
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), silentOutput()};
    QWidget window;
    KeySink* sink = new KeySink;
    QLineEdit* edit = new QLineEdit;

    void SetUp() override {
        model.timeline_ = threeClips();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(sink);
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
        sink->setFocus();
        controller.attach(model);
    }
    // Sends one key event to the window, as the windowing system does; true when it was
    // accepted by someone (the monitor swallows by accepting before any widget).
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        // A line edit inserts the event's text, not its key code, so a plain or shifted Space has
        // to carry " "; with Ctrl or Alt it carries none.
        const QString text = key == Qt::Key_Space && !(mods & (Qt::ControlModifier | Qt::AltModifier)) ? " " : "";
        QKeyEvent event(type, key, mods, text, repeat);
        // The window handle exists only once the window has been shown. sendEvent returns after
        // delivery, so callers can check the result at once.
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::KeyPress, key, mods);
        send(QEvent::KeyRelease, key, mods);
    }
};

TEST_F(KeyTransport, SpaceTogglesAndIsSwallowedUnlessTypingOrModified) {
    press(Qt::Key_Space);
    EXPECT_TRUE(controller.isPlaying());
    press(Qt::Key_Space);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_TRUE(sink->pressed.empty());

    for (const auto mods : {Qt::AltModifier, Qt::ControlModifier}) {
        press(Qt::Key_Space, mods);
        EXPECT_FALSE(controller.isPlaying());
    }
    press(Qt::Key_Y, Qt::ControlModifier);  // redo's, not the transport's
    EXPECT_EQ(sink->pressed, (std::vector<int>{Qt::Key_Space, Qt::Key_Space, Qt::Key_Y}));

    edit->setFocus();
    ASSERT_TRUE(PlaybackController::isTextInputFirstResponder());
    press(Qt::Key_Space);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(edit->text(), " ");
}

TEST_F(KeyTransport, HoldingAnArrowAcceleratesAlongItsTable) {
    // Repeats arrive as release/press pairs every 0.05 s; each step is measured from 0.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        const auto mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        std::vector<double> steps;
        for (int i = 0; i < 32; ++i) {
            // The first press is a fresh one at 0 s; the later 31 carry the auto-repeat flag, and
            // so do the releases between them, which must not end the hold.
            if (i > 0) {
                clock.advance(0.05);
                send(QEvent::KeyRelease, Qt::Key_Right, mods, true);
            }
            // Put back to 0 before each press, so the position afterwards is that press's step
            // alone and stays clear of the 10 s end.
            PlaybackTestAccess::mediaTime(controller) = 0.0;
            send(QEvent::KeyPress, Qt::Key_Right, mods, i > 0);
            steps.push_back(controller.mediaTime());
        }
        // A release without the repeat flag ends the hold. The clock does not move between the two
        // passes, so the shift pass relies on this to begin at 0.5.
        send(QEvent::KeyRelease, Qt::Key_Right, mods);
        EXPECT_NEAR(steps.front(), shift ? 0.5 : 0.1, 1e-9);
        const int fullAfter = shift ? 17 : 28;  // 0.85 s and 1.4 s of holding
        EXPECT_NEAR(steps[fullAfter], shift ? 3.0 : 2.0, 1e-9);
        // Two presses earlier the hold is 1.3 s, or 0.75 s with shift, and the step is still
        // growing; the last press, at 1.55 s, shows that it stays level afterwards.
        EXPECT_LT(steps[fullAfter - 2], steps[fullAfter]);
        EXPECT_NEAR(steps.back(), steps[fullAfter], 1e-9);
    }
    EXPECT_TRUE(sink->pressed.empty());
}

TEST_F(KeyTransport, AGapOrAReleaseStartsTheHoldOver) {
    const auto stepOf = [&](int key, bool repeat) {
        // Starting from 5.0 leaves room on both sides, so a step to the left comes back as a
        // negative number instead of being clamped at 0.
        PlaybackTestAccess::mediaTime(controller) = 5.0;
        send(QEvent::KeyPress, key, Qt::NoModifier, repeat);
        return controller.mediaTime() - 5.0;
    };
    for (int i = 0; i < 6; ++i) {
        stepOf(Qt::Key_Right, i > 0);
        clock.advance(0.05);
    }
    EXPECT_GT(stepOf(Qt::Key_Right, true), 0.1);
    // The next press is still flagged as a repeat, so it is the 0.3 s of silence that restarts the
    // hold; the 0.2 s pause further down does not.
    clock.advance(0.3);
    EXPECT_NEAR(stepOf(Qt::Key_Right, true), 0.1, 1e-9);  // after the gap
    clock.advance(0.2);
    EXPECT_GT(stepOf(Qt::Key_Right, true), 0.1);
    send(QEvent::KeyRelease, Qt::Key_Right);
    clock.advance(0.05);
    EXPECT_NEAR(stepOf(Qt::Key_Left, false), -0.1, 1e-9);  // after the release
}

TEST_F(KeyTransport, ArrowsPauseClampAndLeaveModifiedArrowsToTheWidgets) {
    controller.seek(0.05);
    controller.play();
    // One 0.1 step back from 0.05 would give -0.05; it stops at exactly 0.
    press(Qt::Key_Left);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(controller.mediaTime(), 0.0);

    clock.advance(1.0);
    // The keypad flag alone does not make an arrow a modified one, whereas Ctrl does and sends the
    // key on to the sink.
    press(Qt::Key_Right, Qt::KeypadModifier);
    EXPECT_NEAR(controller.mediaTime(), 0.1, 1e-9);

    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NEAR(controller.mediaTime(), 0.1, 1e-9);
    EXPECT_EQ(sink->pressed, std::vector<int>{Qt::Key_Right});
}

TEST_F(KeyTransport, KeysPassWhileAPopupIsOpen) {
    QMenu menu;
    menu.addAction("One");
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    press(Qt::Key_Space);
    EXPECT_FALSE(controller.isPlaying());
    menu.close();
}

TEST(ArrowSteps, FollowThePlainAndShiftTables) {
    // A negative or NaN hold gives the step for 0 s, and a hold past the table's end keeps its
    // last step: 2 s still gives 2, 9 s with shift still gives 3.
    const struct { double hold; bool shift; double step; } cases[] = {
        {0, false, 0.1},   {0.25, false, 0.25}, {0.7, false, 0.75}, {1.4, false, 2},
        {2, false, 2},     {-1, false, 0.1},    {NAN, false, 0.1},  {0, true, 0.5},
        {0.3, true, 1.4},  {0.85, true, 3},     {9, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hold << (c.shift ? " shift" : ""));
        EXPECT_NEAR(PlaybackController::acceleratedArrowStep(c.hold, c.shift), c.step, 1e-12);
    }
}

struct Focus : ::testing::Test {
    QWidget window;
    void SetUp() override {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    }
    // The window takes ownership. A child added to a window already on screen stays hidden until
    // shown, and a hidden widget cannot take focus, hence the order.
    template <class W>
    W* focused(W* w) {
        w->setParent(&window);
        w->show();
        w->setFocus();
        return w;
    }
};

TEST_F(Focus, TextInputsCountAsTypingAndButtonsDoNot) {
    auto* combo = new QComboBox;
    combo->setEditable(true);
    const struct { QWidget* widget; bool typing; } cases[] = {{new QLineEdit, true},
                                                              {new QPlainTextEdit, true},
                                                              {new QSpinBox, true},
                                                              {combo, true},
                                                              {new QPushButton("Go"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->metaObject()->className());
        focused(c.widget);
        EXPECT_EQ(PlaybackController::isTextInputFirstResponder(), c.typing);
    }
}

TEST_F(Focus, ResignTextFocusCommitsALineEditOnce) {
    auto* edit = focused(new QLineEdit);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");  // a line edit commits typing only
    QCoreApplication::sendEvent(edit, &typed);
    int commits = 0;
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [&] { ++commits; });
    ASSERT_TRUE(PlaybackController::isTextInputFirstResponder());
    PlaybackController::resignTextFocus();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(PlaybackController::isTextInputFirstResponder());
    PlaybackController::resignTextFocus();
    EXPECT_EQ(commits, 1);
}

TEST_F(Focus, ControlsMenuDismissClosesAnOpenMenuAndPostsOncePerCall) {
    QMenu menu;
    menu.addAction("One");
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    int posts = 0;
    // Ties the connection to this test: declared after posts, it is destroyed first and
    // disconnects the lambda from the shared hub before the counter it refers to is gone.
    QObject context;
    QObject::connect(&bridge::NotificationHub::instance(), &bridge::NotificationHub::posted, &context,
                     [&](const QString& name) { posts += name == bridge::corvinelleControlsMenusShouldDismiss; });
    PlaybackController::requestControlsMenuDismiss();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(posts, 1);
    PlaybackController::requestControlsMenuDismiss();
    EXPECT_EQ(posts, 2);
}

}  // namespace
}  // namespace corvinelle::playback
