#pragma once

// The one queue through which the application writes project files. A save writes the project
// and then the recovery file, an autosave the recovery file and then the project; run as
// separate tasks, an older autosave could land after a later save and undo it on disk. Here
// every write runs on one background thread in the order it was submitted, so the last snapshot
// submitted is the last one written.
//
// Each target gets its own copy of the document, stamped with the moment it is written, encoded
// and written through ProjectFile::writeAtomically.
//
// Threads: submit() and the waits from any thread but the queue's own (the model submits on the
// main thread when it takes a snapshot); writes run on the queue's thread, started on first use
// and joined when the process ends. Jobs, finished promises and counts are guarded by the queue's
// mutex. Every hand-off between the threads goes through that mutex rather than through Qt's
// locks, which ThreadSanitizer cannot see into in an uninstrumented Qt: prefer waitFor() to a bare
// QFuture::waitForFinished(), which works the same but leaves the checker blind to the ordering.

#include <QFuture>

#include <filesystem>
#include <vector>

#include "app/document/ProjectDocument.h"

namespace corvinelle::document::DocumentWriter {

// Writes `document` to `targets` in order, after everything submitted before. The first failure
// (the encoding's bridge::JsonError, a file's corvinelle::Error) ends the job, leaving later
// targets unwritten, and is carried by the future.
QFuture<void> submit(ProjectDocument document, std::vector<std::filesystem::path> targets);

// Removes `targets` after everything submitted before (a missing file or a failure is ignored),
// so that no write queued earlier brings a removed file back.
QFuture<void> submitRemoval(std::vector<std::filesystem::path> targets);

// Returns when `job`, a future from submit(), has finished; throws its failure.
void waitFor(QFuture<void> job);

// Returns when every write submitted so far has finished. Called at quit.
void waitForIdle();

}  // namespace corvinelle::document::DocumentWriter
