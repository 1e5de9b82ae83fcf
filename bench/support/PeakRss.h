#pragma once

// The process's resident memory from /proc/self/status, and a reset of its peak, so a program
// can measure how far one piece of work raises the peak above what was resident before it.

#include <cstdlib>
#include <fstream>
#include <string>

namespace benchsupport {

// A "<field>:" line of /proc/self/status ("VmRSS", "VmHWM") in MiB; 0 when absent.
inline double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return 0.0;
}

// Starts a new peak: VmHWM falls back to the current RSS. False when the kernel refused.
inline bool resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace benchsupport
