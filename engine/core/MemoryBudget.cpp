/*
 * Admits requests in ticket order: reserve() takes a number and sleeps until it is served and its
 * bytes fit; release(), run by a Reservation's destructor, wakes the waiters to test again.
 */
#include "engine/core/MemoryBudget.h"

#include <algorithm>

#include <unistd.h>

namespace tessaline {

std::uint64_t MemoryBudget::defaultCapacityBytes() {
    constexpr std::uint64_t kMaxBytes = std::uint64_t(2) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMaxBytes;
    return std::min(kMaxBytes, std::uint64_t(pages) * std::uint64_t(pageSize) / 4);
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] {
        // held_ exceeds capacity_ while an oversized request runs, so that is tested before the
        // unsigned subtraction could wrap. With capacity 100 and 70 held, 30 fits and 31 waits.
        return serving_ == ticket && (held_ == 0 || (held_ <= capacity_ && bytes <= capacity_ - held_));
    });
    held_ += bytes;
    ++serving_;
    lock.unlock();
    // The next ticket may fit as well.
    changed_.notify_all();
    return Reservation(this, bytes);
}

std::uint64_t MemoryBudget::heldBytes() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace tessaline
