#include "app/platform/imaging/MappedPixels.h"

#include <QColorSpace>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace corvinelle::imaging {

namespace {

// The mapping's length sits before the pixels, which start a cache line in.
constexpr std::size_t kHeader = 64;

// Mappings let go of, kept for the next image of the same length: fresh pages cost a fault and
// a zeroing each, several times the copy itself, and a cache that turns over asks again and
// again for the same few sizes.
class Parked {
public:
    static Parked& shared() {
        static auto* parked = new Parked;  // never destroyed: images may go during the exit
        return *parked;
    }

    void* take(std::size_t length) {
        std::lock_guard lock(mutex_);
        for (auto it = regions_.begin(); it != regions_.end(); ++it)
            if (it->second == length) {
                void* base = it->first;
                bytes_ -= length;
                regions_.erase(it);
                return base;
            }
        return nullptr;
    }

    // The oldest parked mappings make room: after a change of sizes (a larger view decodes
    // larger pictures) the old lengths would otherwise hold the parking for good.
    void give(void* base, std::size_t length) {
        std::vector<std::pair<void*, std::size_t>> unmapped;
        {
            std::lock_guard lock(mutex_);
            if (length > kMappedPixelsParkedBytes) {
                unmapped.emplace_back(base, length);
            } else {
                while (bytes_ + length > kMappedPixelsParkedBytes) {
                    unmapped.push_back(regions_.front());
                    bytes_ -= regions_.front().second;
                    regions_.pop_front();
                }
                regions_.emplace_back(base, length);
                bytes_ += length;
            }
        }
        for (const auto& [address, size] : unmapped) ::munmap(address, size);
    }

private:
    std::mutex mutex_;
    std::deque<std::pair<void*, std::size_t>> regions_;  // oldest first
    std::size_t bytes_ = 0;
};

void letGo(void* base) { Parked::shared().give(base, *static_cast<std::size_t*>(base)); }

}  // namespace

QImage inMappedPages(const QImage& image) {
    if (image.isNull()) return image;
    const auto bytes = std::size_t(image.sizeInBytes());
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t length = (kHeader + bytes + page - 1) / page * page;
    void* base = Parked::shared().take(length);
    if (!base) {
        // Populated at once: cheaper than taking the pages one fault at a time in the copy.
        base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (base == MAP_FAILED) return image;
    }
    *static_cast<std::size_t*>(base) = length;
    auto* pixels = static_cast<uchar*>(base) + kHeader;
    std::memcpy(pixels, image.constBits(), bytes);
    QImage mapped(pixels, image.width(), image.height(), image.bytesPerLine(), image.format(), letGo, base);
    mapped.setColorSpace(image.colorSpace());
    mapped.setDevicePixelRatio(image.devicePixelRatio());
    mapped.setDotsPerMeterX(image.dotsPerMeterX());
    mapped.setDotsPerMeterY(image.dotsPerMeterY());
    return mapped;
}

}  // namespace corvinelle::imaging
