#pragma once

namespace corvinelle::testsupport {

// Set to a count, it makes the suite's program log that many lines, flush and exit at once.
inline constexpr const char* kBreadcrumbChildEnv = "CORVINELLE_BREADCRUMB_CHILD_LINES";

}  // namespace corvinelle::testsupport
