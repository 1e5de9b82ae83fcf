/*
 * Pushes numbered snapshots through the background write queue and reads the files back to see
 * which one landed last. submit() returns a future for one job, which writes its targets in the
 * order given; waitFor() blocks on that future and rethrows what the job threw. Since the number
 * is stored in `version`, a file shows by itself which job wrote it. The tests cover order under
 * interleaved saves, order while a caller waits, and what a failed job leaves behind.
 */
#include "app/document/DocumentWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/bridge/CorvinelleError.h"
#include "app/bridge/JsonRead.h"
#include "app/document/ProjectStore.h"

namespace corvinelle::document {
namespace {

namespace fs = std::filesystem;

// The encoder never writes the older video sound key, so reading these files back does not depend
// on this answer.
const IsVideo noVideos = [](const std::string&) { return false; };

// Snapshot n: its number in `version`, and enough content that a torn write would show.
ProjectDocument snapshot(int n) {
    ProjectDocument d;
    d.version = n;
    d.mediaFiles.assign(300, "/photos/Trip/IMG_" + std::to_string(n) + ".jpg");
    return d;
}

class DocumentWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(std::getenv("HOME")) / "writer";
        // Everything under HOME/writer is deleted before and after each test, so nothing worth
        // keeping may be put there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The queue has to drain before the directory goes; a job still pending would otherwise
        // write while the files are being removed or afterwards.
        DocumentWriter::waitForIdle();
        fs::remove_all(dir_);
    }

    fs::path dir_;
};

// Saves write the project, then the recovery file; autosaves the other way round. Interleaved,
// the last snapshot submitted must be what both files hold, and a reader must never meet a torn
// document.
TEST_F(DocumentWriterTest, SnapshotsLandInSubmissionOrder) {
    const fs::path project = dir_ / "Trip.corvinelle";
    // SetUp() does not create the Autosave folder, so the first write to this path has to create
    // it.
    const fs::path recovery = dir_ / "Autosave" / "recovery.corvinelle";

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    std::atomic<int> regressions{0};
    std::thread poller([&] {
        std::int64_t lastSeen = 0;
        while (!stop.load()) {
            // Until the first job lands there is nothing to read, and that must not count as a
            // failure.
            if (!fs::exists(project)) {
                std::this_thread::yield();
                continue;
            }
            try {
                const auto version = ProjectStore::read(project, noVideos).version;
                // The reader may skip versions between two polls, but it must never see a lower
                // one after a higher one.
                if (version < lastSeen) ++regressions;
                lastSeen = version;
                ++reads;
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });

    std::vector<QFuture<void>> futures;
    for (int n = 1; n <= 100; ++n) {
        // Odd numbers act as saves and even ones as autosaves, so job 1 writes the project first
        // and job 100, the last, writes the recovery file first.
        const bool save = n % 2 == 1;
        futures.push_back(DocumentWriter::submit(
            snapshot(n), save ? std::vector<fs::path>{project, recovery} : std::vector<fs::path>{recovery, project}));
    }
    for (const auto& f : futures) EXPECT_NO_THROW(DocumentWriter::waitFor(f));
    // The poller must be stopped and joined before the counters are judged; destroying a
    // std::thread that is still joinable would end the process.
    stop = true;
    poller.join();

    EXPECT_EQ(ProjectStore::read(project, noVideos).version, 100);
    EXPECT_EQ(ProjectStore::read(recovery, noVideos).version, 100);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(regressions.load(), 0);
    // Without at least one successful read, the zero counts above would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

// Waiting for one write must not let it jump the queue.
TEST_F(DocumentWriterTest, WaitingWriteStaysBehindEarlierOnes) {
    const fs::path project = dir_ / "Trip.corvinelle";
    for (int n = 1; n <= 30; ++n) DocumentWriter::submit(snapshot(n), {project});
    // Qt can run a task that has not started yet in the thread that waits for it. If that happened
    // here, 999 would be written early and then replaced by an older snapshot, up to 30.
    DocumentWriter::submit(snapshot(999), {project}).waitForFinished();  // Qt's own wait
    EXPECT_EQ(ProjectStore::read(project, noVideos).version, 999);
    for (int n = 1; n <= 30; ++n) DocumentWriter::submit(snapshot(n), {project});
    // The direct write has to wait its turn behind the thirty queued jobs and be finished on
    // return. Written at once, 1000 would be overwritten by the snapshots still queued.
    ProjectStore::writeAtomic(snapshot(1000), project);
    EXPECT_EQ(ProjectStore::read(project, noVideos).version, 1000);
}

TEST_F(DocumentWriterTest, FirstFailureEndsTheJobAndTravelsWithTheFuture) {
    const fs::path folder = dir_ / "Folder.corvinelle";
    const fs::path after = dir_ / "After.corvinelle";
    // A directory standing at the target path makes the write to it fail. It is the job's first
    // target, so the second must stay untouched.
    fs::create_directories(folder);

    auto failed = DocumentWriter::submit(snapshot(1), {folder, after});
    EXPECT_THROW(DocumentWriter::waitFor(failed), Error);
    EXPECT_FALSE(fs::exists(after));

    ProjectDocument notANumber = snapshot(2);
    // NaN cannot be encoded, so this job fails before its target file appears, and the waiting
    // caller gets the encoder's own exception type.
    notANumber.dynamics = std::nan("");
    auto refused = DocumentWriter::submit(notANumber, {after});
    EXPECT_THROW(DocumentWriter::waitFor(refused), bridge::JsonError);
    EXPECT_FALSE(fs::exists(after));

    // The queue goes on after failures.
    auto fine = DocumentWriter::submit(snapshot(3), {after});
    EXPECT_NO_THROW(DocumentWriter::waitFor(fine));
    EXPECT_EQ(ProjectStore::read(after, noVideos).version, 3);
}

}  // namespace
}  // namespace corvinelle::document
