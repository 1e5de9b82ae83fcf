/*
 * Puts a folder of generated shell scripts on PATH while an object lives, and offers a script body
 * that records its arguments with a reader for the result. The constructor saves PATH and the
 * destructor puts it back and deletes the folder, so overlapping objects must end in the reverse
 * order of their creation.
 */
#include "tests/app/support/FakePrograms.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace corvinelle::testsupport {

namespace fs = std::filesystem;

FakeProgramFolder::FakeProgramFolder(const fs::path& folder, bool keepSystemPath) : folder_(folder) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_, ec);
    if (const char* path = std::getenv("PATH")) {
        oldPath_ = path;
        // Tells an unset PATH from an empty one, so the destructor can unset it again.
        hadPath_ = true;
    }
    const std::string path = keepSystemPath && hadPath_ ? folder_.string() + ":" + oldPath_ : folder_.string();
    setenv("PATH", path.c_str(), 1);
}

FakeProgramFolder::~FakeProgramFolder() {
    if (hadPath_) {
        setenv("PATH", oldPath_.c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

fs::path FakeProgramFolder::add(const std::string& name, const std::string& body) const {
    const fs::path script = folder_ / name;
    {
        // The block closes the stream, so the whole script is written before it becomes
        // executable.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body << "\n";
    }
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return script;
}

std::string argumentRecorder(const fs::path& file, int status) {
    // NUL separators keep spaces and newlines inside arguments intact. The path stands in single
    // quotes, so it must not contain one itself.
    return "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + file.string() + "'\nexit " + std::to_string(status);
}

std::vector<std::string> recordedArguments(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : bytes) {
        // Each NUL ends one argument, so the bytes a, NUL, NUL give "a" and an empty string.
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

}  // namespace corvinelle::testsupport
