#pragma once

#include <sys/types.h>

#include <string>

namespace corvinelle::testsupport {

// Empty when the suite's private sound server runs; otherwise why it does not, for the skip.
extern std::string gSoundServerProblem;
// The server's process (0 when it does not run); main ends it after the tests.
extern pid_t gSoundServerPid;

}  // namespace corvinelle::testsupport
