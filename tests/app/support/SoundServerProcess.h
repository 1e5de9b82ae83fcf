#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvinelle::testsupport {

// A PulseAudio daemon of this process's own, with one null sink and no other module, its socket
// and state under `home`: a suite or benchmark neither needs nor touches the machine's sound
// setup. Points HOME and XDG_RUNTIME_DIR at `home` (call it before any Qt object exists). Returns
// the daemon's process, or 0 with `problem` saying why it does not run.
pid_t startPrivateSoundServer(const std::filesystem::path& home, std::string& problem);

// Ends a daemon that startPrivateSoundServer started; 0 is ignored.
void stopPrivateSoundServer(pid_t daemon);

}  // namespace corvinelle::testsupport
