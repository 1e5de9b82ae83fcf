#pragma once

// The controls bar in a window of its own on a real model and a silent playback controller, and
// the same on a project of three generated photos; clicks and choices go through the window.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/model/AppModel.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ControlsBar.h"
#include "app/views/DeckAndEffectsSection.h"
#include "app/views/SegmentedPicker.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {

using testsupport::waitUntil;

// Sound rendered nowhere, on a host clock that never moves: a playing transport stays at 0.
inline std::unique_ptr<playback::PlaybackController> silentController() {
    return std::make_unique<playback::PlaybackController>(
        [] { return 1000.0; },
        [](platform::audio::Mixer& m) {
            return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
        });
}

struct BarWindow {
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentController();
    QWidget window;
    ControlsBar* bar = new ControlsBar(model, *playback, &window);

    explicit BarWindow(int width = 2400) {
        resize(width);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~BarWindow() {
        if (playback->isPlaying()) playback->pause();
    }
    void resize(int width) {
        // Room for the tallest row the boxes can grow to.
        const int height = std::max(bar->sizeHint().height(), 400);
        window.resize(width, height);
        bar->setGeometry(0, 0, width, height);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) const {
        auto* w = bar->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    DeckAndEffectsSection* deck() const { return find<DeckAndEffectsSection>("deckAndEffectsSection"); }
    QWindow* handle() { return window.windowHandle(); }
    QPoint inWindow(QWidget* w, QPoint p) const { return w->mapTo(&window, p); }
    // A check box takes clicks on its box and label only: it is clicked on its box.
    void click(QWidget* w) {
        QPoint at = w->rect().center();
        if (qobject_cast<QCheckBox*>(w)) at.setX(std::min(at.x(), 8));
        QTest::mouseClick(handle(), Qt::LeftButton, {}, inWindow(w, at));
    }
    // Opens the menu and clicks its item `text` in the pop-up's window.
    void choose(QComboBox* combo, const QString& text) {
        click(combo);
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
        // The pop-up ignores a release that follows its opening press too closely.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const int row = combo->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        const QRect item = view->visualRect(view->model()->index(row, 0));
        const QPoint at = view->viewport()->mapTo(view->window(), QPoint(view->viewport()->width() / 2, item.center().y()));
        QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    }
};

// The names of the model's undo steps, oldest first.
inline std::vector<std::string> undoSteps(model::AppModel& model) {
    std::vector<std::string> names;
    for (const auto& entry : model::AppModelTestAccess::undoStack(model).undoEntries()) names.push_back(entry.actionName);
    return names;
}

inline QStringList itemTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

inline QStringList segmentTexts(const SegmentedPicker* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) texts << picker->button(i)->text();
    return texts;
}

// A project of generated photos (three by default) on a transport whose clock stands still.
struct PlayingBar : BarWindow {
    int posted = 0;
    std::filesystem::path folder;

    explicit PlayingBar(unsigned photos = 3) {
        bridge::NotificationHub::instance().observe(QString(bridge::corvinelleControlsMenusShouldDismiss), bar,
                                                    [this](const QVariant&) { ++posted; });
        // One folder per test: ctest runs the tests of the suite side by side.
        folder = std::filesystem::path(CORVINELLE_TEST_TMP) /
                 (std::string("controls-bar-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        for (unsigned i = 0; i < photos; ++i) testsupport::writeNoisePhoto(folder / ("p" + std::to_string(i) + ".jpg"), 40 + i);
        playback->attach(model.transport());
        testsupport::runToEnd(model.ingestFolder(folder));
        EXPECT_TRUE(model.timeline().has_value());
        // The first slide is selected already, so following the playhead at 0 moves nothing.
        model.selectClip(model.timeline()->clips.front().id);
        settle();  // boxes that follow every change catch up on the turn after it
    }
    void play() {
        playback->play();
        settle();
        posted = 0;
    }
};

}  // namespace corvinelle::views
