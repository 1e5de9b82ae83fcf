#include "app/views/RoyaltyFreePickerSheet.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "app/platform/audio/SampleBuffer.h"
#include "app/views/LibrarySidebar.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace lib = RoyaltyFreeLibrary;
using testsupport::waitUntil;

// Gives the position in the table, which is also the row in the sheet. Callers use it as an index,
// so the title has to be one from the table.
int rowOf(const QString& title) {
    const auto& tracks = lib::tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].title == title) return static_cast<int>(i);
    return -1;
}

// The built tracks, or (missing) all but "The Bombs" in a folder of links beside a fake program.
struct TrackFolder {
    // Removed with this object, links included; the songs they point to stay.
    QTemporaryDir dir;
    // With all tracks wanted, the parent of the real folder serves as the program folder.
    // Otherwise a bin folder is filled with links, which saves copying the songs.
    explicit TrackFolder(bool missingOne) {
        if (!missingOne) {
            lib::setAppFolderForTesting(QString::fromStdString(fs::path(ROYALTY_FREE_DIR).parent_path().string()));
            return;
        }
        const fs::path app = fs::path(dir.path().toStdString()) / "bin";
        fs::create_directories(app / lib::subdirectory.toStdString());
        for (const auto& track : lib::tracks()) {
            if (track.title == "The Bombs") continue;
            fs::create_symlink(fs::path(ROYALTY_FREE_DIR) / track.id.toStdString(),
                               app / lib::subdirectory.toStdString() / track.id.toStdString());
        }
        lib::setAppFolderForTesting(QString::fromStdString(app.string()));
    }
    ~TrackFolder() { lib::setAppFolderForTesting({}); }
};

// A short silence stands in for each decoded song.
RoyaltyFreeAuditionPlayer::Decode quickDecode() {
    // 4800 samples at 48000 Hz last 0.1 s, and the path is ignored.
    return [](const fs::path&) { return platform::audio::SampleBuffer::fromSamples(std::vector<float>(4800), 48000); };
}

// The sheet is a child of `parent`, which is declared after the model and the playback and so is
// destroyed before them, taking a sheet that is still open along.
struct Sheet {
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    QWidget parent;
    RoyaltyFreePickerSheet* sheet;
    int projectStarts = 0;

    Sheet() {
        bridge::TimelineDTO timeline;
        // Gives the project 30 s, so there is something to play and to pause.
        timeline.clips.push_back(bridge::ClipDTO{.id = "c0", .asset_path = "/p/a.jpg", .duration_secs = 30});
        timeline.total_duration_secs = 30;
        model.setTimeline(timeline);
        playback->attach(model.transport());
        // The signal comes for stops too; adding isPlaying() counts 1 for a start and 0 for a
        // stop.
        QObject::connect(playback.get(), &playback::PlaybackController::isPlayingChanged, &parent,
                         [this] { projectStarts += playback->isPlaying(); });
        parent.resize(700, 640);
        parent.show();
        sheet = new RoyaltyFreePickerSheet(model, *playback, &parent, RoyaltyFreeDurationCache::defaultProbe(),
                                           quickDecode());
        // Once closed, the sheet deletes itself, so `sheet` must not be used after that.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    const RoyaltyFreePickerSheet::Row& row(const QString& title) const { return sheet->rows().at(rowOf(title)); }
    // Calls the sheet directly and not through the button, so it also reaches a row whose button
    // is disabled.
    void preview(const QString& title) { sheet->toggleAudition(lib::tracks().at(rowOf(title))); }
};

TEST(RoyaltyFreePickerSheet, CountsTicksFillsLengthsAndAddsInTableOrder) {
    TrackFolder folder(false);
    Sheet s;
    EXPECT_EQ(s.sheet->countLabel()->text(), "0 selected");
    EXPECT_FALSE(s.sheet->addButton()->isEnabled());
    ASSERT_EQ(s.sheet->rows().size(), 10u);
    // Lengths are measured in the background and a label shows only once its length is known, so
    // all ten are waited for.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : s.sheet->rows())
            if (!r.length->isVisible()) return false;
        return true;
    }));
    EXPECT_EQ(s.row("Gone Away").length->text(), "2:06");
    testsupport::saveGrab(s.parent.window()->grab().toImage(), QStringLiteral("views"), QStringLiteral("royalty-free-parent"));
    testsupport::saveGrab(*s.sheet, QStringLiteral("views"), QStringLiteral("royalty-free-sheet"));

    // Ticked against the table's order, row 6 before row 1, so the playlist below shows which
    // order wins.
    s.row("Tonight Again").tick->click();
    s.row("Gone Away").tick->click();
    EXPECT_EQ(s.sheet->countLabel()->text(), "2 selected");
    EXPECT_TRUE(s.sheet->addButton()->isEnabled());
    s.model.setIsBusy(true);
    EXPECT_FALSE(s.sheet->addButton()->isEnabled());
    s.model.setIsBusy(false);
    EXPECT_TRUE(s.sheet->addButton()->isEnabled());

    // Becomes null when the sheet deletes itself, so the check below holds whether that has
    // happened yet or not.
    QPointer<RoyaltyFreePickerSheet> open(s.sheet);
    QTest::keyClick(s.sheet, Qt::Key_Return);
    EXPECT_FALSE(open && open->isVisible());  // closed at once, the import after
    // Two real songs are imported here, hence the long limit.
    ASSERT_TRUE(waitUntil([&] { return s.model.playlist().size() == 2 && !s.model.isBusy(); }, 60000));
    EXPECT_EQ(s.model.playlist()[0].url().filename().string(), lib::tracks()[rowOf("Gone Away")].id.toStdString());
    EXPECT_EQ(s.model.status(), QString::fromUtf8("Playlist · 2 tracks (3s crossfade, \u221214 LUFS)"));
}

TEST(RoyaltyFreePickerSheet, PreviewsPauseTheProjectOnceAndCancelRestartsIt) {
    TrackFolder folder(false);
    Sheet s;
    s.playback->play();
    ASSERT_TRUE(s.playback->isPlaying());
    // play() above counted as a start; from zero, only the sheet's own restarts are counted.
    s.projectStarts = 0;

    s.preview("Paradise");
    EXPECT_FALSE(s.playback->isPlaying());
    EXPECT_EQ(s.row("Paradise").preview->toolTip(), "Pause preview");
    EXPECT_EQ(s.row("Wildfire").preview->toolTip(), "Preview track");
    // A second toggle pauses the preview. That is not the end of the audition, so the project must
    // not start yet.
    s.preview("Paradise");  // paused: the project stays paused
    EXPECT_EQ(s.row("Paradise").preview->toolTip(), "Preview track");
    s.preview("Wildfire");
    EXPECT_EQ(s.row("Wildfire").preview->toolTip(), "Pause preview");
    EXPECT_FALSE(s.playback->isPlaying());

    QTest::keyClick(s.sheet, Qt::Key_Escape);
    EXPECT_TRUE(s.playback->isPlaying());
    // One restart, although two songs were previewed with three toggles.
    EXPECT_EQ(s.projectStarts, 1);
}

TEST(RoyaltyFreePickerSheet, APausedOrUntouchedProjectStaysAsItWas) {
    TrackFolder folder(false);
    {
        Sheet s;  // paused, a preview, then Cancel: still paused
        s.preview("Paradise");
        s.sheet->cancelButton()->click();
        EXPECT_FALSE(s.playback->isPlaying());
    }
    {
        Sheet s;  // playing, no preview: untouched either way
        s.playback->play();
        s.sheet->cancelButton()->click();
        EXPECT_TRUE(s.playback->isPlaying());
        // The one start is the play() above: with no preview, cancelling adds none.
        EXPECT_EQ(s.projectStarts, 1);
    }
    {
        Sheet s;  // playing, a preview, then the window goes: the sheet goes with it and restarts
        s.playback->play();
        s.preview("Paradise");
        EXPECT_FALSE(s.playback->isPlaying());
        // Goes around closing and cancelling, so the restart has to come from the destruction
        // itself. play() and this restart make 2. The parent drops a deleted child, so it is not
        // deleted twice.
        delete s.sheet;
        EXPECT_TRUE(s.playback->isPlaying());
        EXPECT_EQ(s.projectStarts, 2);
    }
}

TEST(RoyaltyFreePickerSheet, AMissingFileIsFadedDisabledAndNeverImported) {
    TrackFolder folder(true);
    Sheet s;
    const auto& missing = s.row("The Bombs");
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(missing.widget->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    EXPECT_FALSE(missing.tick->isEnabled());
    EXPECT_FALSE(missing.preview->isEnabled());
    EXPECT_FALSE(s.row("Paradise").widget->graphicsEffect());
    // Gets past the disabled button to see that a track without a file does not mark the project
    // as paused for a preview.
    s.preview("The Bombs");
    EXPECT_FALSE(s.sheet->pausedProjectForAudition());
    // Even an id that is asked for by name yields no file, so there is nothing to import.
    EXPECT_TRUE(lib::urls({lib::tracks()[rowOf("The Bombs")].id}).empty());
}

TEST(RoyaltyFreePickerSheet, TheSidebarsButtonOpensItAndClosingClearsTheFlag) {
    TrackFolder folder(false);
    model::AppModel model;
    auto playback = silentPlayback();
    LibrarySidebar sidebar(model, *playback);
    sidebar.resize(220, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.royaltyFreeButton()->click();
    EXPECT_TRUE(sidebar.showRoyaltyFreePicker());
    ASSERT_TRUE(sidebar.royaltyFreePicker());
    // Window modal blocks the sidebar's window without a nested event loop, so click() has already
    // returned here.
    EXPECT_EQ(sidebar.royaltyFreePicker()->windowModality(), Qt::WindowModal);
    sidebar.royaltyFreePicker()->reject();
    // No events are processed in between, so the flag has to be cleared by the closing itself.
    EXPECT_FALSE(sidebar.showRoyaltyFreePicker());
}

}  // namespace
}  // namespace corvinelle::views
