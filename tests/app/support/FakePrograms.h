#pragma once

// Stand-ins for desktop helper programs (xdg-email, coredumpctl, zip): small shell scripts in a
// folder that goes first on PATH for the life of a FakeProgramFolder.
//
// Threads: main thread; PATH is changed for the whole process.

#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::testsupport {

class FakeProgramFolder {
public:
    // `folder` is created empty; `keepSystemPath` false leaves only it on PATH.
    explicit FakeProgramFolder(const std::filesystem::path& folder, bool keepSystemPath = true);
    ~FakeProgramFolder();
    FakeProgramFolder(const FakeProgramFolder&) = delete;
    FakeProgramFolder& operator=(const FakeProgramFolder&) = delete;

    // Writes an executable "#!/bin/sh" script named `name` with `body`; returns its path.
    std::filesystem::path add(const std::string& name, const std::string& body) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string oldPath_;
    bool hadPath_ = false;
};

// The arguments a script made by argumentRecorder() received, in order.
std::vector<std::string> recordedArguments(const std::filesystem::path& file);

// A script body that writes its arguments to `file` (NUL-separated), then exits with `status`.
std::string argumentRecorder(const std::filesystem::path& file, int status = 0);

}  // namespace corvinelle::testsupport
