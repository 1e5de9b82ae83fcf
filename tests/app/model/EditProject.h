#pragma once

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/model/AppModel.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvinelle::model {

// Counts the soundtrack reload requests from now on.
class ReloadCount {
public:
    ReloadCount() {
        bridge::NotificationHub::instance().observe(QString(bridge::corvinellePreviewAudioNeedsReload), &context_,
                                                    [this](const QVariant&) { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

// Six photos and a 4 s H.264 clip in one folder, imported through the model's own folder intake
// on a watched real engine (face analysis left out: nothing here looks at faces).
class EditProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = std::filesystem::canonical(dir_.path().toStdString());
        folder_ = root_ / "media";
        std::filesystem::create_directories(folder_);
        for (unsigned i = 0; i < 6; ++i) {
            testsupport::writeNoisePhoto(folder_ / ("photo-" + std::to_string(i) + ".jpg"), 100 + i * 7919);
        }
        testsupport::BarCodeClipSpec spec;
        spec.frameCount = 120;  // 4 s at 30 fps
        testsupport::writeBarCodeClip(folder_ / "clip.mp4", spec);
        engine_ = ScriptedBridge::make();
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        AppModelTestAccess::setAnalysis(*model_, [](const auto&) { return std::nullopt; });
    }
    void TearDown() override { model_.reset(); }

    // Imported without an undo step; the engine's log starts empty afterwards.
    void import(bool title = false, std::size_t media = 7) {
        model_->setTitleSlideEnabled(title);
        testsupport::runToEnd(model_->ingestFolder(folder_, false));
        ASSERT_TRUE(model_->timeline());
        ASSERT_EQ(model_->timeline()->clips.size(), media + (title ? 1 : 0));
        // Switching the title slide is an edit of its own: the tests start from a clean history.
        AppModelTestAccess::undoStack(*model_).clear();
        engine_->clearCalls();
    }
    std::string video() const { return (folder_ / "clip.mp4").string(); }
    std::string photo(int i) const { return (folder_ / ("photo-" + std::to_string(i) + ".jpg")).string(); }
    // Waits for the chain an edit spawned to end.
    void waitUntilIdle() {
        ASSERT_TRUE(testsupport::turnEventLoopUntil([this] { return !model_->isBusy(); }));
    }
    std::vector<std::string> undoNames() {
        std::vector<std::string> names;
        for (const auto& entry : AppModelTestAccess::undoStack(*model_).undoEntries()) names.push_back(entry.actionName);
        return names;
    }
    AppModel& m() { return *model_; }

    QTemporaryDir dir_;
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::shared_ptr<ScriptedBridge> engine_;
    std::unique_ptr<AppModel> model_;
};

}  // namespace corvinelle::model
