// A drop from a file manager, end to end: a "text/uri-list" of N generated 3 MB files (default
// 300) in a scratch folder beside this program, so on the build folder's file system. Each time
// is the best of three runs, the two sides of a ratio taking turns; every resolution starts from
// an empty import folder and from sources whose identities are not cached.
//
//   bench_drop_resolution [files]
//
// Reports:
//   capture (DropSnapshot::capture inside the drop handler) / resolution (resolveDrop on a worker)
//   (target <= 0.01: the handler copies nothing);
//   resolution / stabilizeImportedFile of each file in turn on one thread (target <= 0.6 on 4 or
//   more cores; the core count is printed).
// Target misses are printed and make the exit status 1.
#include "app/intake/ContentIdentity.h"
#include "app/intake/DropResolver.h"
#include "app/intake/DropSnapshot.h"
#include "app/intake/ImportCopies.h"
#include "bench/support/FileBench.h"

#include <QMimeData>
#include <QUrl>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace DropImport = corvinelle::intake::DropImport;
using benchsupport::bestOfTurns;

constexpr std::size_t kFileBytes = 3'000'000;
constexpr std::size_t kDefaultFiles = 300;
constexpr double kCaptureTarget = 0.01;
constexpr double kParallelTarget = 0.6;
constexpr int kCaptureRepeats = 20;  // a capture is too short to time once

void need(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}


}  // namespace

int main(int argc, char** argv) {
    const std::size_t fileCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultFiles;
    const fs::path scratch = fs::canonical("/proc/self/exe").parent_path() / ("drop-resolution-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "data");
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);  // the import folder's home
    int status = 0;
    try {
        fs::create_directories(scratch / "dragged");
        std::vector<fs::path> files;
        QByteArray uriList;
        for (std::size_t i = 0; i < fileCount; ++i) {
            files.push_back(scratch / "dragged" / ("IMG " + std::to_string(i) + ".jpg"));
            uriList += QUrl::fromLocalFile(QString::fromStdString(files.back().string())).toEncoded() + "\r\n";
        }
        benchsupport::writeDistinctFiles(files, kFileBytes);
        const unsigned cores = std::thread::hardware_concurrency();
        std::printf("drop: %zu files of %.1f MB in %s; %u cores\n", fileCount, kFileBytes / 1e6, scratch.c_str(), cores);

        QMimeData drag;
        drag.setData("text/uri-list", uriList);
        const auto fresh = [&] {
            fs::remove_all(DropImport::importsDir());
            for (const auto& f : files) ::removexattr(f.c_str(), DropImport::contentIdXAttr);
        };
        DropImport::DropSnapshot snapshot;
        std::size_t resolved = 0;
        const auto [captureSecs, resolveSecs] = bestOfTurns(
            {{}, [&] {
                 for (int i = 0; i < kCaptureRepeats; ++i) snapshot = DropImport::DropSnapshot::capture(drag);
             }},
            {fresh, [&] { resolved = DropImport::resolveDrop(snapshot).size(); }});
        need(snapshot.fileURLs.size() == fileCount && resolved == fileCount, "every dropped file resolved");
        const double capture = captureSecs / kCaptureRepeats;
        std::printf("capture %.3f ms, resolution %.0f ms\n", capture * 1e3, resolveSecs * 1e3);
        bool ok = benchsupport::reportRatio("capture / resolution", capture / resolveSecs, kCaptureTarget);

        const auto [parallelSecs, sequentialSecs] = bestOfTurns(
            {fresh, [&] { resolved = DropImport::resolveDrop(snapshot).size(); }},
            {fresh, [&] {
                 for (const auto& f : files) need(DropImport::stabilizeImportedFile(f).has_value(), "stabilised");
             }});
        std::printf("resolution %.0f ms, one file after another %.0f ms\n", parallelSecs * 1e3, sequentialSecs * 1e3);
        const bool parallelOk = benchsupport::reportRatio("resolution / sequential", parallelSecs / sequentialSecs, kParallelTarget);
        if (cores >= 4) ok = parallelOk && ok;
        else std::printf("(fewer than 4 cores: the parallel target does not apply)\n");
        status = ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_drop_resolution: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
