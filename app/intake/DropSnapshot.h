#pragma once

#include "app/intake/DropItemProvider.h"

#include <filesystem>
#include <vector>

class QMimeData;

namespace corvinelle::intake::DropImport {

// What a drop from another application brought, taken while the drop is delivered: a drag's
// data can be read only inside dropEvent. Taking it parses and copies bytes and touches no file,
// so a dead network mount cannot freeze the window; copying the files is the drop resolution's
// work, on a worker (DropResolver.h).
//
// Threads: capture() on the main thread, inside dropEvent; the value may then move to any thread.
struct DropSnapshot {
    // Local files of "text/uri-list", then those of KDE's list not listed yet; first occurrence
    // wins. A URL is local when its scheme is "file" and its host is empty, "localhost" or this
    // machine's name. Paths are percent-decoded to bytes, so a name that is not UTF-8 still opens.
    std::vector<std::filesystem::path> fileURLs;
    // Only when no local file came: at most one item, holding the bytes of the first image, video
    // and audio format the drag lists (one of each: each read makes the source encode its data).
    std::vector<DropItemProvider> providers;

    bool isEmpty() const { return fileURLs.empty() && providers.empty(); }

    static DropSnapshot capture(const QMimeData& data);
};

}  // namespace corvinelle::intake::DropImport
