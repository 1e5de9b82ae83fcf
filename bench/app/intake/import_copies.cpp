// Content identities and import copies, end to end, on N generated 3 MB files (default 1,000)
// in a scratch folder beside this program, so on the build folder's file system. Every side runs
// on 4 threads; each time is the best of three runs, the two sides of a ratio taking turns.
//
//   bench_import_copies [files]
//
// Reports:
//   (a) first identities (the cached attribute removed before each run) / a baseline that reads
//       the same two 1 MiB samples of each file and hashes them with OpenSSL's EVP SHA-256
//       (target <= 1.3);
//   (b) the identity tokens again, every identity cached, / the time of (a) (target <= 0.1), and
//       (b)'s wall time;
//   (c) stabilising 200 of the files into an empty import folder (identities not cached) / copying
//       each into a plain folder with std::filesystem::copy_file and fsync (target <= 1.5); the same
//       with the identities cached (printed only); and stabilising them again, every one found as
//       an earlier copy, / the same baseline (target <= 0.25).
// All files have the same size, the worst case for the import folder's scan (sizes are compared
// before anything is read).
// The file system type is printed. Target misses are printed and make the exit status 1.
#include "app/intake/ContentIdentity.h"
#include "app/intake/ImportCopies.h"
#include "bench/support/FileBench.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace DropImport = corvinelle::intake::DropImport;

constexpr int kRuns = 3;
using benchsupport::Side;
using benchsupport::bestOfTurns;
using benchsupport::secondsOf;
constexpr int kThreads = 4;
constexpr std::size_t kFileBytes = 3'000'000;
constexpr std::size_t kSampleBytes = 1 << 20;
constexpr std::size_t kDefaultFiles = 1000;
constexpr std::size_t kStabilizedFiles = 200;
constexpr double kFirstIdentityTarget = 1.3;
constexpr double kCachedTokensTarget = 0.1;
constexpr double kStabilizeTarget = 1.5;
constexpr double kReuseTarget = 0.25;

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    std::atomic<std::size_t> next = 0;
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) body(i);
        });
}

void need(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

void forgetIdentities(const std::vector<fs::path>& files) {
    for (const auto& f : files) ::removexattr(f.c_str(), DropImport::contentIdXAttr);
}

// The baseline's work per file: both samples read and hashed, nothing else.
void hashSamples(const fs::path& file, char* buffer) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    need(fd >= 0, "open " + file.string());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    for (const off_t offset : {off_t(0), size - off_t(kSampleBytes)}) {
        const ssize_t n = ::pread(fd, buffer, kSampleBytes, offset);
        need(n == ssize_t(kSampleBytes), "read " + file.string());
        EVP_DigestUpdate(ctx, buffer, kSampleBytes);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
}

void copyAndSync(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    need(fd >= 0 && ::fsync(fd) == 0, "fsync " + to.string());
    ::close(fd);
}

std::string fileSystemOf(const fs::path& path) {
    struct statfs st{};
    if (::statfs(path.c_str(), &st) != 0) return "unknown";
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(st.f_type));
        return hex;
    }
    }
}


}  // namespace

int main(int argc, char** argv) {
    const std::size_t fileCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultFiles;
    const fs::path scratch = fs::canonical("/proc/self/exe").parent_path() / ("import-copies-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "data");
    // The import folder lives in the application support folder under $XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    int status = 0;
    try {
        need(fileCount >= kStabilizedFiles, "need at least 200 files");
        fs::create_directories(scratch / "sources");
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < fileCount; ++i) files.push_back(scratch / "sources" / ("photo-" + std::to_string(i) + ".jpg"));
        const double writeSecs = secondsOf([&] { benchsupport::writeDistinctFiles(files, kFileBytes); });
        std::printf("files: %zu x %.1f MB in %s, written in %.1f s; file system %s; %d threads\n", fileCount,
                    kFileBytes / 1e6, scratch.c_str(), writeSecs, fileSystemOf(scratch).c_str(), kThreads);
        need(DropImport::isStableSourceURL(files[0]), "the scratch folder is a transient place");

        const auto [firstSecs, sampleSecs] = bestOfTurns(
            {[&] { forgetIdentities(files); },
             [&] { parallelFor(files.size(), [&](std::size_t i) { need(DropImport::contentIdentity(files[i]).has_value(), "identity"); }); }},
            {{}, [&] {
                 parallelFor(files.size(), [&](std::size_t i) {
                     thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(kSampleBytes);
                     hashSamples(files[i], buffer.get());
                 });
             }});
        std::printf("(a) first identities %.0f ms, baseline (two samples hashed) %.0f ms\n", firstSecs * 1e3, sampleSecs * 1e3);
        bool ok = benchsupport::reportRatio("(a) first identities / baseline", firstSecs / sampleSecs, kFirstIdentityTarget);

        double tokenSecs = 1e30;
        for (int run = 0; run < kRuns; ++run)
            tokenSecs = std::min(tokenSecs, secondsOf([&] {
                                     parallelFor(files.size(), [&](std::size_t i) { need(DropImport::identityTokens(files[i]).size() == 3, "tokens"); });
                                 }));
        std::printf("(b) cached tokens: %.1f ms wall for %zu files\n", tokenSecs * 1e3, fileCount);
        ok = benchsupport::reportRatio("(b) cached tokens / (a)", tokenSecs / firstSecs, kCachedTokensTarget) && ok;

        const std::vector<fs::path> some(files.begin(), files.begin() + kStabilizedFiles);
        const fs::path plain = scratch / "plain";
        const Side baseline{[&] {
                                fs::remove_all(plain);
                                fs::create_directories(plain);
                            },
                            [&] { parallelFor(some.size(), [&](std::size_t i) { copyAndSync(some[i], plain / some[i].filename()); }); }};
        std::size_t stabilized = 0;
        const auto [stabilizeSecs, copySecs] = bestOfTurns(
            {[&] {
                 fs::remove_all(DropImport::importsDir());
                 forgetIdentities(some);
                 ::sync();
             },
             [&] { stabilized = DropImport::stabilizeFileURLs(some).size(); }},
            baseline);
        need(stabilized == some.size(), "every file stabilised");
        std::printf("(c) stabilising %zu files %.0f ms, baseline (copy + fsync) %.0f ms\n", some.size(), stabilizeSecs * 1e3,
                    copySecs * 1e3);
        ok = benchsupport::reportRatio("(c) stabilising / copy + fsync", stabilizeSecs / copySecs, kStabilizeTarget) && ok;

        // The same with every source's identity already cached (as after a duplicate check).
        const auto [cachedSecs, copySecs3] = bestOfTurns(
            {[&] {
                 fs::remove_all(DropImport::importsDir());
                 ::sync();
             },
             [&] { stabilized = DropImport::stabilizeFileURLs(some).size(); }},
            baseline);
        std::printf("(c) stabilising %zu files with cached identities %.0f ms, baseline %.0f ms: ratio %.3f\n", some.size(),
                    cachedSecs * 1e3, copySecs3 * 1e3, cachedSecs / copySecs3);

        const auto [reuseSecs, copySecs2] = bestOfTurns({{}, [&] { stabilized = DropImport::stabilizeFileURLs(some).size(); }}, baseline);
        need(stabilized == some.size(), "every file found again");
        need(std::distance(fs::directory_iterator(DropImport::importsDir()), fs::directory_iterator()) == long(some.size()),
             "no second copies");
        std::printf("(c) stabilising again, all reused, %.1f ms, baseline %.0f ms\n", reuseSecs * 1e3, copySecs2 * 1e3);
        ok = benchsupport::reportRatio("(c) reused / copy + fsync", reuseSecs / copySecs2, kReuseTarget) && ok;
        status = ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import_copies: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
