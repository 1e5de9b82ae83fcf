#pragma once

#include <filesystem>

// A file that replaces its target only once it is complete. The writer fills path(), a hidden
// temporary beside the target (".<name>.tmp-<UUID>", created empty here); commit() syncs it,
// renames it over the target and syncs the folder. Until the rename the target keeps its bytes.
// A failed commit, or destruction without one, removes the temporary file.
//
// Failures throw corvinelle::Error "Could not write <target>: <reason>".
//
// Threads: one thread at a time.
namespace corvinelle::movie {

class AtomicOutputFile {
public:
    explicit AtomicOutputFile(std::filesystem::path target);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    const std::filesystem::path& path() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    void commit();

private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

}  // namespace corvinelle::movie
