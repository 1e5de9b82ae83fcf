#pragma once

namespace corvinelle::testsupport {

// Set to a count, it makes the suite's program log that many lines, flush and exit at once.
inline constexpr const char* kBreadcrumbChildEnv = "CORVINELLE_BREADCRUMB_CHILD_LINES";

// Set, it makes the suite's program mark a session as started and kill itself, as a crash would.
inline constexpr const char* kCrashChildEnv = "CORVINELLE_CRASH_CHILD";

}  // namespace corvinelle::testsupport
