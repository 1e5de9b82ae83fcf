/*
 * Puts generated audio files through the model's music paths, from import, trims, moves and drops
 * to loading a project, and reads the results back from the playlist, the status text, the undo
 * stack and the mix. The engine is a ScriptedBridge that logs its calls by name and fails on
 * demand, so a test can both listen to a mix and check what was pushed. Methods that return a task
 * are run with runToEnd; edits that only schedule their push are followed by a wait for a status
 * or a reload count. The second fixture replaces the shared engine with a new one for each
 * session, so that opening a project can be watched alone.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/document/DocumentText.h"
#include "app/document/DocumentWriter.h"
#include "app/document/ProjectFile.h"
#include "app/document/ProjectStore.h"
#include "app/intake/ContentIdentity.h"
#include "app/model/PlaylistEdits.h"
#include "app/platform/async/RunDetached.h"
#include "tests/app/model/EditProject.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/QtPrinters.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using Access = AppModelTestAccess;
using testsupport::GeneratedAudio;
using testsupport::runToEnd;

const QString kTwoTracks = QString::fromStdString(PlaylistEdits::playlistText(2));

// The amplitude of 0.5 matters to the waveform checks: a stored peak of 1.0 can then only come
// from scaling.
std::string sine(int hz) { return "0.5*sin(2*PI*" + std::to_string(hz) + "*t)"; }

// Tones written with the ffmpeg tool, a watched engine and a model over it.
class Music : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Symlinks in the temporary path are resolved here, so paths built from root_ are already
        // canonical when a test compares them with the model's.
        root_ = fs::canonical(dir_.path().toStdString());
        engine_ = ScriptedBridge::make();
        // The factory hands out the same engine each time, so failures scripted and calls read
        // through engine_ concern the session the model really uses.
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        AppModelTestAccess::setAnalysis(*model_, [](const auto&) { return std::nullopt; });
    }
    void TearDown() override {
        // The model goes before the waits, so that it starts no new work behind them.
        model_.reset();
        // A load's document writes and pool jobs report to the main thread: let them, while the
        // application is still there.
        document::DocumentWriter::waitForIdle();
        async::jobPool().waitForDone();
        // Reports queued by the finished jobs are delivered last; before the waits, some of them
        // would not have been posted yet.
        QCoreApplication::processEvents();
    }

    // Both channels carry the same tone. The codec has to suit the extension in the name: the
    // default is for .mp3, and callers with .wav or .m4a names pass their own.
    fs::path tone(const std::string& name, int hz, double seconds = 1.0, const std::string& codec = "libmp3lame") {
        const fs::path path = root_ / name;
        testsupport::writeGeneratedAudio(path, GeneratedAudio{{sine(hz), sine(hz)}, 48000, seconds, codec});
        return path;
    }
    // The extension passes for music and the content does not, so the refusal has to come from
    // reading the file and not from its name.
    fs::path bad(const std::string& name) {
        testsupport::writeBytesFile(root_ / name, "this is not a song, only text under a song's name");
        return root_ / name;
    }
    // 8 s at 440 Hz (float WAV) and 8 s at 660 Hz (AAC).
    PathList twoTones() { return {tone("a440.wav", 440, 8, "pcm_f32le"), tone("b660.m4a", 660, 8, "aac")}; }
    // Tests compare the whole list, so a step too many fails them as surely as a missing one.
    std::vector<std::string> undoNames() {
        std::vector<std::string> names;
        for (const auto& entry : Access::undoStack(*model_).undoEntries()) names.push_back(entry.actionName);
        return names;
    }
    AppModel& m() { return *model_; }

    // Declared first and so destroyed last: the files outlive the model that reads them.
    QTemporaryDir dir_;
    fs::path root_;
    std::shared_ptr<ScriptedBridge> engine_;
    std::unique_ptr<AppModel> model_;
};

// However many files it brings, one import is one undo step and one preview reload.
TEST_F(Music, TwoTonesBecomeTracksThatTheEngineMixes) {
    ReloadCount reloads;
    runToEnd(m().ingestMusic(twoTones()));
    EXPECT_EQ(m().status(), kTwoTracks);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Import Music"});
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_TRUE(Access::autosavePending(m()));
    ASSERT_EQ(m().playlist().size(), 2u);
    for (const auto& item : m().playlist()) {
        SCOPED_TRACE(item.displayName.toStdString());
        EXPECT_NEAR(item.duration, 8.0, 0.05);
        // The number of peaks does not follow the length: these 8 s tracks get 320 of 25 ms each,
        // and the 2 s tracks of the load tests get 320 as well.
        ASSERT_EQ(item.waveform.size(), 320u);
        // The tones swing to about 0.5 only, so a maximum of exactly 1 shows that the peaks are
        // scaled by the loudest of them.
        EXPECT_EQ(*std::ranges::max_element(item.waveform), 1.0f);
        EXPECT_EQ(item.musicInSecs, 0.0);
        // Zero in both points is the untrimmed state, the one hasMusicTrims reports as false.
        EXPECT_EQ(item.musicOutSecs, 0.0);
    }
    EXPECT_EQ(m().playlist()[0].displayName, "a440.wav");
    EXPECT_EQ(m().playlist()[1].displayName, "b660.m4a");
    EXPECT_FALSE(m().isBusy());

    const bridge::Pcm mix = runToEnd(m().mixPreviewAudio(10.0));
    EXPECT_EQ(mix.sampleRate, 48000u);
    // 10 s at 48000 Hz is 480000 values, so the mix holds one value per sample time and not one
    // per channel.
    ASSERT_EQ(mix.samples.size(), 480000u);
    EXPECT_GT(*std::ranges::max_element(mix.samples), 0.1f);
}

// A track is known by its content, so neither a second import of a path nor a copy under another
// name and folder adds it again.
TEST_F(Music, DuplicatesAreSkippedByIdentity) {
    const PathList tones = twoTones();
    runToEnd(m().ingestMusic(tones));
    runToEnd(m().ingestMusic({tones[0]}));
    EXPECT_EQ(m().status(), "Skipped 1 duplicate");

    fs::create_directories(root_ / "elsewhere");
    fs::copy_file(tones[1], root_ / "elsewhere" / "renamed.m4a");
    runToEnd(m().ingestMusic({root_ / "elsewhere" / "renamed.m4a"}));
    EXPECT_EQ(m().status(), "Skipped 1 duplicate");

    const fs::path c = tone("c.mp3", 550);
    // Within one call the first c.mp3 is added and the second is skipped. The status then joins
    // both facts, while a run that adds nothing reports the skip alone.
    runToEnd(m().ingestMusic({c, c}));
    EXPECT_EQ(m().status(), QString::fromStdString(PlaylistEdits::playlistText(3)) + " · Skipped 1 duplicate");
    EXPECT_EQ(m().playlist().size(), 3u);
}

TEST_F(Music, ProgressAndUnsupportedFilesAreReported) {
    QStringList seen;
    // The progress texts are overwritten as the run goes on, so they are collected as they appear.
    QObject::connect(&m(), &AppModel::statusChanged, &m(), [&] { seen.push_back(m().status()); });
    runToEnd(m().ingestMusic(twoTones()));
    EXPECT_TRUE(seen.contains("Loading music 1/2…") && seen.contains("Loading music 2/2…"));

    seen.clear();
    // Two tracks plus three good files make five. The bad file still counts in the progress, which
    // runs to 4, and its failure does not stop f.mp3 behind it.
    runToEnd(m().ingestMusic({tone("d.mp3", 330), tone("e.mp3", 350), bad("bad.mp3"), tone("f.mp3", 370)}));
    EXPECT_EQ(m().status(), QString::fromStdString(PlaylistEdits::playlistText(5)) + "; skipped unsupported: bad.mp3");
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(seen.contains(QStringLiteral("Loading music %1/4…").arg(i)));

    // Three names at most are written out: of five refused files the last two become "+2 more".
    // With nothing added, the text begins with the refusal instead of the track count.
    runToEnd(m().ingestMusic({bad("c1.mp3"), bad("c2.mp3"), bad("c3.mp3"), bad("c4.mp3"), bad("c5.mp3")}));
    EXPECT_EQ(m().status(), "Unsupported audio: c1.mp3, c2.mp3, c3.mp3 +2 more");
    EXPECT_EQ(m().playlist().size(), 5u);

    seen.clear();
    // d.mp3 is already in the playlist and bad.mp3 cannot be read; the refusal is reported and the
    // duplicate is not mentioned.
    runToEnd(m().ingestMusic({root_ / "d.mp3", root_ / "bad.mp3"}));
    EXPECT_EQ(m().status(), "Unsupported audio: bad.mp3");
    // One file alone is announced without a count.
    runToEnd(m().ingestMusic({root_ / "c1.mp3"}));
    EXPECT_TRUE(seen.contains("Loading music…"));
}

TEST_F(Music, NonFiniteSamplesAreSilencedBeforeTheEngineHearsThem) {
    const fs::path path = root_ / "nan.wav";
    // The first 4800 samples, 0.1 s at 48000 Hz, are 0/0 and so NaN; the tone follows. A NaN would
    // spread through peak scaling and mixing sums, which is why both waveform and mix are checked.
    testsupport::writeGeneratedAudio(path, GeneratedAudio{{"if(lt(n,4800),0/0," + sine(440) + ")"}, 48000, 2.0});
    runToEnd(m().ingestMusic({path}));
    ASSERT_EQ(m().playlist().size(), 1u);
    for (float peak : m().playlist()[0].waveform) ASSERT_TRUE(std::isfinite(peak));
    const bridge::Pcm mix = runToEnd(m().mixPreviewAudio(2.0));
    EXPECT_TRUE(std::ranges::all_of(mix.samples, [](float s) { return std::isfinite(s); }));
    // Silencing must stop at the bad samples: the tone behind them still has to be heard.
    EXPECT_GT(*std::ranges::max_element(mix.samples), 0.0f);
}

TEST_F(Music, ASelectionKeepsItsAudioFilesOnce) {
    fs::create_directories(root_ / "pictures");
    testsupport::writeNoisePhoto(root_ / "pictures" / "p.jpg", 3);
    // A selection without audio ends before the import, so it leaves a status and no undo step.
    runToEnd(m().importMusicSelection({root_ / "pictures"}));
    EXPECT_EQ(m().status(), "No audio files found");
    EXPECT_FALSE(m().canUndo());

    // Folders are walked; a repeat and a missing path are passed over.
    fs::create_directories(root_ / "album");
    const fs::path song = tone("song.mp3", 500);
    tone("album/track.wav", 520, 1.0, "pcm_f32le");
    // Five entries give two tracks. The repeated song is dropped before the import sees it, so the
    // status has no "Skipped 1 duplicate", unlike a repeat passed straight to ingestMusic.
    runToEnd(m().importMusicSelection({song, root_ / "pictures", song, root_ / "missing.mp3", root_ / "album"}));
    EXPECT_EQ(m().status(), kTwoTracks);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Import Music"});
}

TEST_F(Music, AFileOfAnUnlistedExtensionIsTakenByItsContentType) {
    // No listed extension is .mka; the content-type database calls it audio. A text file given
    // the same way is not music.
    const fs::path song = root_ / "tune.mka";
    testsupport::ToneFile matroska;
    matroska.container = testsupport::AudioContainer::Mka;
    matroska.seconds = 1.0;
    testsupport::writeToneFile(song, matroska);
    testsupport::writeBytesFile(root_ / "notes.txt", "not a song");
    runToEnd(m().importMusicSelection({root_ / "notes.txt", song}));
    ASSERT_EQ(m().playlist().size(), 1u);
    EXPECT_NEAR(m().playlist()[0].duration, 1.0, 0.05);
    // The status names no unsupported file: notes.txt was left out of the selection and never
    // reached the decoder.
    EXPECT_EQ(m().status(), QString::fromStdString(PlaylistEdits::playlistText(1)));
}

TEST_F(Music, FlagsAndAnEmptyRun) {
    ReloadCount reloads;
    // With false as second argument the track arrives and the preview reloads, but no undo step is
    // recorded and no autosave is asked for.
    runToEnd(m().ingestMusic({tone("a.mp3", 440)}, false));
    EXPECT_EQ(m().playlist().size(), 1u);
    EXPECT_FALSE(m().canUndo());
    EXPECT_FALSE(Access::autosavePending(m()));
    EXPECT_EQ(reloads.count(), 1);

    SignalCount busy(&m(), &AppModel::isBusyChanged);
    // Cleared after the first import, so that the list compared below holds the empty run's calls
    // alone.
    engine_->clearCalls();
    m().setStatus("kept");
    runToEnd(m().ingestMusic({}));
    // Busy goes on and off again even with nothing to import: two signals.
    EXPECT_EQ(busy.count(), 2);
    // The empty run still pushes the playlist the model has, and it leaves the status as it was.
    EXPECT_EQ(engine_->calls(), std::vector<std::string>{"setPlaylist"});
    EXPECT_EQ(m().status(), "kept");

    // A model whose session cannot be made. The import gives up without touching status or undo
    // stack, while the mix passes the error to its caller, who waits for samples.
    AppModel bare([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw Error::session(); });
    bare.setStatus("kept");
    runToEnd(bare.ingestMusic({root_ / "a.mp3"}));
    EXPECT_EQ(bare.status(), "kept");
    EXPECT_FALSE(bare.canUndo());
    try {
        runToEnd(bare.mixPreviewAudio(1.0));
        // FAIL returns from the test body and does not throw, so the catch below is left to the
        // exception of the model.
        FAIL() << "mixed without a session";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to create Corvinelle session");
    }
}

TEST_F(Music, RefusalsKeepWhatTheyCan) {
    // The last argument lets one call through before the failure: a440.wav is taken and b660.m4a
    // is refused.
    engine_->failNext("setDecodedAudio", "no room", 1);
    ReloadCount reloads;
    runToEnd(m().ingestMusic(twoTones()));
    // A track the engine refuses is reported like a file that cannot be decoded, and the one
    // before it stays.
    EXPECT_EQ(m().status(), QString::fromStdString(PlaylistEdits::playlistText(1)) + "; skipped unsupported: b660.m4a");

    engine_->failNext("setPlaylist", "playlist refused");
    runToEnd(m().ingestMusic({tone("c.mp3", 550)}));
    EXPECT_EQ(m().status(), "playlist refused");
    // The refused push does not take the track back: one from the first run and c.mp3 make two.
    // What it does stop is the reload, so the count stays at 1.
    EXPECT_EQ(m().playlist().size(), 2u);
    EXPECT_EQ(reloads.count(), 1);
}

// ---- Editing ----

bridge::PlaylistItem track(const char* name, double secs = 10.0) {
    // The path leads nowhere on purpose. Edits work on the entries alone, and the tests ask for no
    // mix while these tracks are in the playlist.
    return bridge::PlaylistItem(fs::path("/nowhere") / name, secs, 0.0, 0.0, {}, QString::fromUtf8(name));
}

// Joined without separators, so one-letter tracks read as an order, such as "bcad".
std::string names(const Playlist& playlist) {
    std::string text;
    for (const auto& item : playlist) text += item.displayName.toStdString();
    return text;
}

TEST_F(Music, ADragOfTrimsIsOneStepAndOneReload) {
    m().setPlaylist({track("a"), track("b")});
    const QUuid id = m().playlist()[0].id();
    ReloadCount reloads;
    // The start point goes from 0 to 4.5 in steps of 0.5. Only the tenth call passes true, which
    // ends the drag; all ten share one undo step and one reload.
    for (int step = 0; step < 10; ++step) m().setMusicTrim(id, 0.5 * step, 9.0, step == 9);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return reloads.count() == 1; }));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Trim Music"});
    EXPECT_EQ(m().playlist()[0].musicInSecs, 4.5);
    EXPECT_EQ(m().playlist()[0].musicOutSecs, 9.0);
    EXPECT_TRUE(m().hasMusicTrims());

    // An id that is not in the playlist changes nothing and records nothing.
    m().setMusicTrim(QUuid::createUuid(), 1, 2);
    // NaN is stored as 0, which removes both trims. The drag has ended, so this is a step of its
    // own and the stack holds two.
    m().setMusicTrim(id, NAN, NAN);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return reloads.count() == 2; }));
    EXPECT_EQ(m().playlist()[0].musicInSecs, 0.0);
    EXPECT_EQ(m().playlist()[0].musicOutSecs, 0.0);
    EXPECT_EQ(undoNames().size(), 2u);
}

TEST_F(Music, ReordersMoveTracksAndTheMixFollows) {
    m().setPlaylist({track("a"), track("b"), track("c"), track("d")});
    m().setSelectedPlaylistItemIds({m().playlist()[0].id(), m().playlist()[1].id()});
    m().reorderPlaylist(0, 2);
    EXPECT_EQ(names(m().playlist()), "abcd");  // two tracks selected

    m().selectPlaylistItem(m().playlist()[3].id());
    // The second index is the place the track has afterwards: a leaves 0, b and c move up, and a
    // stands at 2.
    m().reorderPlaylist(0, 2);
    EXPECT_EQ(names(m().playlist()), "bcad");
    // reorderPlaylist works on a single track and selects the one it moved, so d gives way to a.
    EXPECT_EQ(m().selectedPlaylistItemIds(), UuidSet{m().playlist()[2].id()});
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return m().status() == "Reordered music · 4 track(s)"; }));

    // Places outside the list are ignored, not clamped: with four tracks 4 and 9 are no targets
    // and 7 is no source. The undo count below shows that none of the three was recorded.
    m().reorderPlaylist(0, 4);
    m().movePlaylist({7}, 0);
    m().movePlaylist({0}, 9);
    EXPECT_EQ(undoNames().size(), 1u);
    m().movePlaylist({3}, 0);
    EXPECT_EQ(names(m().playlist()), "dbca");
    // movePlaylist leaves the selection alone. It is held by id, so a stays selected while its
    // index goes from 2 to 3.
    EXPECT_EQ(m().selectedPlaylistItemIds(), UuidSet{m().playlist()[3].id()});

    // The real mix starts with the track moved first: 660 Hz makes 660 zero crossings in 0.5 s.
    m().setPlaylist({});
    runToEnd(m().ingestMusic(twoTones()));
    m().clearPlaylistSelection();
    m().movePlaylist({1}, 0);
    // The push runs after the edit has returned; a mix made before this status could still have
    // the old order.
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return m().status() == "Reordered music · 2 track(s)"; }));
    const bridge::Pcm mix = runToEnd(m().mixPreviewAudio(1.0));
    int crossings = 0;
    // Counts sign changes between neighbours over the first 24000 samples, 0.5 s. A 660 Hz tone
    // makes 330 cycles with two crossings each, so 660; the 440 Hz track would give about 440.
    for (std::size_t i = 1; i < 24000; ++i) crossings += (mix.samples[i - 1] < 0) != (mix.samples[i] < 0);
    EXPECT_NEAR(crossings, 660, 6);
}

TEST_F(Music, AResetClearsEveryTrimEvenWhenTheEngineRefuses) {
    m().setPlaylist({track("a"), track("b"), track("c")});
    // Without a trim there is nothing to reset, and no step is recorded.
    m().resetMusicDurations();
    EXPECT_FALSE(m().canUndo());

    Playlist trimmed = m().playlist();
    trimmed[1].musicOutSecs = 6.0;
    // setPlaylist replaces the list without an undo step, so the reset is the only entry expected
    // later.
    m().setPlaylist(trimmed);
    EXPECT_TRUE(m().hasMusicTrims());
    m().resetMusicDurations();
    EXPECT_FALSE(m().hasMusicTrims());
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return m().status() == "Music durations reset · 3 track(s)"; }));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Reset Music Durations"});

    m().setPlaylist(trimmed);
    engine_->failNext("setPlaylist", "playlist refused");
    m().resetMusicDurations();
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return m().status() == "playlist refused"; }));
    // The model's own list is reset before the push, and a refusal does not bring the trims back.
    EXPECT_FALSE(m().hasMusicTrims());
}

TEST_F(Music, ADropImportsFoldersFirstAndMusicLast) {
    fs::create_directories(root_ / "photos");
    for (unsigned i = 0; i < 3; ++i) testsupport::writeNoisePhoto(root_ / "photos" / ("p" + std::to_string(i) + ".jpg"), i + 1);
    PathList drop = twoTones();
    drop.insert(drop.begin(), root_ / "photos");
    runToEnd(m().importDroppedURLs(drop));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Import"});
    EXPECT_EQ(m().timeline()->clips.size(), 3u);
    EXPECT_EQ(m().status(), kTwoTracks);
    // Taken once into a local, so that both searches below return iterators into the same vector.
    const auto calls = engine_->calls();
    EXPECT_LT(std::ranges::find(calls, "addFolder"), std::ranges::find(calls, "setDecodedAudio"));
}

TEST_F(Music, ADroppedProjectOpensAloneInItsOwnSession) {
    testsupport::writeNoisePhoto(root_ / "p.jpg", 9);
    const fs::path file = root_ / "Trip.corvinelle";
    document::ProjectFile::writeAtomically(file, document::encode(document::ProjectDocument{}));
    AppModel fresh([] { return ScriptedBridge::make(); });
    // A project among the dropped files is opened and the rest is ignored. The document is empty,
    // so a photo or a track in the model could only have come from its neighbours in the drop.
    runToEnd(fresh.importDroppedURLs({root_ / "p.jpg", file, tone("a.mp3", 440)}));
    EXPECT_EQ(fresh.projectURL(), file);
    EXPECT_FALSE(fresh.canUndo());
    EXPECT_TRUE(fresh.mediaFiles().empty());
    EXPECT_TRUE(fresh.playlist().empty());
}


// ---- Loading a project's music ----

// Projects opened in fresh watched sessions; their tracks lie in the import folder, where a
// project's music is kept, so the intake takes them where they are.
class MusicLoad : public Music {
protected:
    void SetUp() override {
        Music::SetUp();
        // The base's model is replaced by one that makes a new engine per session. prepare_ is
        // read at that moment, so a test can set it between two openings, and it runs before the
        // model makes its first call.
        model_ = std::make_unique<AppModel>([this] {
            engines_.push_back(ScriptedBridge::make());
            if (prepare_) prepare_(*engines_.back());
            return engines_.back();
        });
        // The stub belonged to the replaced model, so it is set again; the status connection below
        // waits for the new model for the same reason.
        AppModelTestAccess::setAnalysis(*model_, [](const auto&) { return std::nullopt; });
        music_ = intake::DropImport::importsDir() / ("load-" + std::to_string(counter_++));
        fs::create_directories(music_);
        QObject::connect(model_.get(), &AppModel::statusChanged, model_.get(), [this] { statuses_.push_back(m().status()); });
    }
    fs::path stableTone(const std::string& name, int hz, const std::string& codec = "libmp3lame") {
        const fs::path path = music_ / name;
        testsupport::writeGeneratedAudio(path, GeneratedAudio{{sine(hz), sine(hz)}, 48000, 2.0, codec});
        return path;
    }
    // Two tracks, a missing third and a photo.
    fs::path writeProject(std::vector<document::PlaylistEntry> entries, const std::string& name = "Trip.corvinelle") {
        testsupport::writeNoisePhoto(root_ / "p.jpg", 4);
        document::ProjectDocument doc;
        doc.mediaFiles = {(root_ / "p.jpg").string()};
        doc.playlist = std::move(entries);
        const fs::path file = root_ / name;
        document::ProjectFile::writeAtomically(file, document::encode(doc));
        return file;
    }
    // The engine's music calls and what follows them, from the first one on.
    std::vector<std::string> musicCalls() const {
        std::vector<std::string> calls;
        for (const auto& call : engines_.back()->calls()) {
            const bool music = call == "setDecodedAudio" || call == "setPlaylist";
            // Focus and timeline calls count only after the first music call, as earlier builds
            // make them too. The list being non-empty serves as the flag, so a load without music
            // gives an empty list.
            if (music || (!calls.empty() && (call == "setManualFocus" || call == "timeline"))) calls.push_back(call);
        }
        return calls;
    }

    // Static, so that tests in one process get folders of their own under the import directory.
    static inline int counter_ = 0;
    fs::path music_;
    // The engine of the open session is the last one; earlier ones stay for as long as the fixture
    // does.
    std::vector<std::shared_ptr<ScriptedBridge>> engines_;
    std::function<void(ScriptedBridge&)> prepare_;
    QStringList statuses_;
};

TEST_F(MusicLoad, TracksComeBackDecodedWithTheirPointsAndNames) {
    const fs::path a = stableTone("a.mp3", 440), b = stableTone("b.m4a", 660, "aac");
    // The saved duration of 99 must give way to the decoded 2 s, the first name loses its outer
    // whitespace, and the empty one becomes the file's name.
    const std::vector<document::PlaylistEntry> entries{
        {.path = b.string(), .duration = 99, .musicInSecs = 0.5, .musicOutSecs = 1.5, .displayName = " Second \n"},
        {.path = (music_ / "gone.mp3").string(), .musicInSecs = 1},
        {.path = a.string(), .duration = 99, .musicInSecs = 0.25, .musicOutSecs = 0.1, .displayName = ""},
    };
    runToEnd(m().openProject(writeProject(entries)));

    ASSERT_EQ(m().playlist().size(), 2u);
    const auto& first = m().playlist()[0];
    EXPECT_EQ(first.url(), b);
    EXPECT_EQ(first.musicInSecs, 0.5);
    EXPECT_EQ(first.musicOutSecs, 1.5);
    EXPECT_EQ(first.displayName, "Second");
    EXPECT_NEAR(first.duration, 2.0, 0.05);
    EXPECT_EQ(first.waveform.size(), 320u);
    const auto& second = m().playlist()[1];
    EXPECT_EQ(second.musicInSecs, 0.25);
    // An end of 0.1 lies before the start of 0.25, so the end is dropped to 0 and the start is
    // kept.
    EXPECT_EQ(second.musicOutSecs, 0.0);
    EXPECT_EQ(second.displayName, "a.mp3");

    EXPECT_EQ(m().status(), "Opened Trip.corvinelle");
    ASSERT_GE(statuses_.size(), 2);
    // The restore reports first and the opening last, so the restore's text is the one before the
    // end.
    EXPECT_EQ(statuses_[statuses_.size() - 2], "Restored Trip.corvinelle · 1 clips");
    EXPECT_FALSE(statuses_.join('|').contains("gone.mp3"));

    // The last build's focus points (none here) and its fetch follow the two pushes.
    const std::vector<std::string> expected{"setDecodedAudio", "setDecodedAudio", "setPlaylist", "setPlaylist", "timeline", "timeline"};
    // The first setPlaylist comes from the intake and the second carries the restored points,
    // which is why the refusal test lets one setPlaylist pass.
    EXPECT_EQ(musicCalls(), expected);

    const document::ProjectDocument saved = m().makeDocument();
    ASSERT_EQ(saved.playlist.size(), 2u);
    EXPECT_EQ(saved.playlist[0].path, b.string());
    EXPECT_EQ(saved.playlist[0].musicInSecs, 0.5);
    EXPECT_EQ(saved.playlist[1].displayName, "a.mp3");
}

TEST_F(MusicLoad, OneFileListedTwiceIsOneTrackWithTheLaterPoints) {
    const fs::path a = stableTone("a.mp3", 440);
    // The content makes both entries one track, and the points 0.4 and 1.0 of the second replace
    // the 0.2 of the first.
    runToEnd(m().openProject(writeProject({{.path = a.string(), .musicInSecs = 0.2},
                                           {.path = a.string(), .musicInSecs = 0.4, .musicOutSecs = 1.0}})));
    ASSERT_EQ(m().playlist().size(), 1u);
    EXPECT_EQ(m().playlist()[0].musicInSecs, 0.4);
    EXPECT_EQ(m().playlist()[0].musicOutSecs, 1.0);
}

TEST_F(MusicLoad, FailuresCostOnlyWhatFailed) {
    const fs::path a = stableTone("a.mp3", 440);
    testsupport::writeBytesFile(music_ / "bad.m4a", "text under a song's name, not a song");
    const fs::path file = writeProject({{.path = (music_ / "bad.m4a").string()}, {.path = a.string(), .musicInSecs = 0.3}});
    runToEnd(m().openProject(file));
    EXPECT_EQ(m().playlist().size(), 1u);
    EXPECT_TRUE(statuses_[statuses_.size() - 2].startsWith("Restored"));

    // The restored points' push refused: the load goes on and its own status replaces the error.
    prepare_ = [](ScriptedBridge& engine) { engine.failNext("setPlaylist", "playlist refused", 1); };
    // Cleared so that the refusal found below belongs to this load.
    statuses_.clear();
    runToEnd(m().openProject(file));
    EXPECT_TRUE(statuses_.contains("playlist refused"));
    EXPECT_EQ(statuses_[statuses_.size() - 2], "Restored Trip.corvinelle · 1 clips");
    ASSERT_EQ(m().playlist().size(), 1u);
    // The points were refused by the engine but stay in the model.
    EXPECT_EQ(m().playlist()[0].musicInSecs, 0.3);

    prepare_ = nullptr;
    // With its only track missing, the project makes no music call at all, not even an empty
    // playlist push.
    runToEnd(m().openProject(writeProject({{.path = (music_ / "gone.mp3").string()}}, "Other.corvinelle")));
    EXPECT_TRUE(m().playlist().empty());
    EXPECT_TRUE(musicCalls().empty());
}

TEST_F(MusicLoad, ARecoveryAtLaunchBringsTheTracksBackUnderTheLastProject) {
    namespace ProjectStore = document::ProjectStore;
    const fs::path a = stableTone("a.mp3", 440), b = stableTone("b.m4a", 660, "aac");
    // The last project saved without music; the newer recovery file holds the tracks and their points.
    const fs::path last = writeProject({}, "Last.corvinelle");
    ProjectStore::rememberLastProject(last);
    // The recovery starts as a copy of the last project, so the two differ only in playlist and
    // save time.
    document::ProjectDocument recovery = document::decode(document::ProjectFile::readAll(last), {});
    recovery.playlist = {{.path = b.string(), .musicInSecs = 0.5, .musicOutSecs = 1.5, .displayName = "Second"},
                         {.path = (music_ / "gone.mp3").string()},
                         {.path = a.string(), .musicInSecs = 0.25}};
    // Save times are cut to whole seconds. Ten seconds ahead makes the recovery newer even when
    // both files are written within the same second.
    recovery.savedAt = std::chrono::time_point_cast<std::chrono::seconds>(document::ProjectDocument::Clock::now()) +
                       std::chrono::seconds(10);
    document::ProjectFile::writeAtomically(ProjectStore::recoveryURL(), document::encode(recovery));

    runToEnd(m().restoreOnLaunch({"corvinelle"}));
    EXPECT_EQ(m().projectURL(), last);
    ASSERT_EQ(m().playlist().size(), 2u);
    EXPECT_EQ(m().playlist()[0].url(), b);
    EXPECT_EQ(m().playlist()[0].musicInSecs, 0.5);
    EXPECT_EQ(m().playlist()[0].musicOutSecs, 1.5);
    EXPECT_EQ(m().playlist()[0].displayName, "Second");
    EXPECT_NEAR(m().playlist()[0].duration, 2.0, 0.05);
    EXPECT_EQ(m().playlist()[1].url(), a);
    EXPECT_EQ(m().playlist()[1].musicInSecs, 0.25);
    const std::vector<std::string> pushes{"setDecodedAudio", "setDecodedAudio", "setPlaylist", "setPlaylist", "timeline", "timeline"};
    EXPECT_EQ(musicCalls(), pushes);

    // The recovered tracks are written into the last project's file.
    ASSERT_TRUE(testsupport::turnEventLoopUntil(
        [&] { return document::decode(document::ProjectFile::readAll(last), {}).playlist.size() == 2; }));
    // The model goes first and the writer is drained next, so that no late write brings back what
    // the two clears remove for the tests that follow.
    model_.reset();
    document::DocumentWriter::waitForIdle();
    ProjectStore::clearRecovery();
    ProjectStore::clearLastProject();
}

}  // namespace
}  // namespace corvinelle::model
