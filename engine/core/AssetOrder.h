#pragma once

// The scan order of assets, shared by scanning and by the timeline's capture-time order:
// dated assets first, earliest first (equal capture times compare equal, no tie-break);
// then undated assets by path bytes, a prefix before the longer path. Use with a stable sort,
// so assets that compare equal keep the order in which they were met.

#include <algorithm>
#include <compare>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Records.h"

namespace tessaline {

// Byte-wise, unsigned: "B.jpg" precedes "a.jpg", and "a" precedes "ab".
inline std::strong_ordering comparePathBytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
}

inline std::weak_ordering compareScanOrder(const std::optional<CaptureTime>& aTime, std::string_view aPath,
                                           const std::optional<CaptureTime>& bTime,
                                           std::string_view bPath) noexcept {
    if (aTime && bTime) return *aTime <=> *bTime;
    if (aTime) return std::weak_ordering::less;
    if (bTime) return std::weak_ordering::greater;
    return comparePathBytes(aPath, bPath);
}

inline std::weak_ordering compareScanOrder(const Asset& a, const Asset& b) noexcept {
    return compareScanOrder(a.captured_at, a.path, b.captured_at, b.path);
}

// A strict weak order for std::stable_sort.
struct ScanOrderLess {
    bool operator()(const Asset& a, const Asset& b) const noexcept { return compareScanOrder(a, b) < 0; }
};

inline void sortInScanOrder(std::vector<Asset>& assets) {
    std::stable_sort(assets.begin(), assets.end(), ScanOrderLess{});
}

}  // namespace tessaline
