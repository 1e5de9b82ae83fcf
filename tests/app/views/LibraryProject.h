/*
 * Stands up a library sidebar over media files written to a temporary folder, so that tests can
 * work on thumbnails of real files. The constructor runs in a fixed order: write the files, import
 * them into the model to the end, then build and show the sidebar. The helpers read the model's
 * timeline for paths and clip ids and turn grid points into window points for simulated mouse
 * events.
 */
#pragma once

#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/AppModel.h"
#include "app/views/LibraryGridView.h"
#include "app/views/LibrarySidebar.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"
#include "app/views/LibraryItems.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {

// A real project of generated photos (and optionally a 2 s video) in a real model and engine,
// shown in a library sidebar 200 wide.
struct LibraryProject {
    // Members are destroyed in reverse order: the sidebar before the controller and model it was
    // built on, the folder with its files last.
    QTemporaryDir dir;
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    std::vector<std::string> photos;
    std::string video;
    std::unique_ptr<LibrarySidebar> sidebar;

    explicit LibraryProject(int photoCount, bool withVideo = false, bool title = false) {
        EXPECT_TRUE(dir.isValid());
        const std::filesystem::path root = dir.path().toStdString();
        model::PathList files;
        for (int i = 0; i < photoCount; ++i) {
            const auto path = root / ("photo-" + std::to_string(i) + ".jpg");
            testsupport::writeNoisePhoto(path, 11 + 7919u * static_cast<unsigned>(i));
            photos.push_back(path.string());
            files.push_back(path);
        }
        if (withVideo) {
            const auto path = root / "clip.mp4";
            testsupport::writeBarCodeClip(path, {.frameCount = 60});
            video = path.string();
            files.push_back(path);
        }
        model.setTitleSlideEnabled(title);
        playback->attach(model.transport());
        // Runs the import to its end first, so the sidebar is built on a model that already has
        // its files.
        testsupport::runToEnd(model.ingestMediaFiles(files));
        sidebar = std::make_unique<LibrarySidebar>(model, *playback);
        sidebar->resize(200, 700);
        sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }

    LibraryGridView& grid() const { return *sidebar->grid(); }
    // The timeline's asset paths in order, the title left out.
    std::vector<std::string> order() const {
        std::vector<std::string> paths;
        if (model.timeline())
            for (const auto& clip : model.timeline()->clips)
                if (clip.id != "corvinelle-title-slide") paths.push_back(clip.asset_path);
        return paths;
    }
    // Call it only when there is a timeline; order() copes without one. The first clip with the
    // path wins, and an unknown path gives an empty id.
    std::string clipIdOf(const std::string& path) const {
        for (const auto& clip : model.timeline()->clips)
            if (clip.asset_path == path) return clip.id;
        return {};
    }
    // A point of the grid (its own space) in the window.
    QPoint inWindow(QPointF gridPoint) const {
        // toWidget() is given a rectangle, so the point travels as the corner of an empty one.
        return grid().mapTo(sidebar.get(), grid().toWidget(QRectF(gridPoint, QSizeF(0, 0))).topLeft().toPoint());
    }
    QWindow* window() const { return sidebar->windowHandle(); }
};

}  // namespace corvinelle::views
