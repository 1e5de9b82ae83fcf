#pragma once

// A cap on the bytes that parallel photo decodes hold at once. Requests are served in the
// order they arrive; a request larger than the whole cap waits until nothing else is held
// and then runs alone, so no request waits forever.
//
// Threads: every member function may be called from any thread; state is guarded by mutex_.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tessaline {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t capacityBytes) : capacity_(capacityBytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // min(2 GiB, a quarter of the machine's memory).
    static std::uint64_t defaultCapacityBytes();

    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation() {
            if (budget_) budget_->release(bytes_);
        }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Blocks until the bytes fit (or nothing else is held), then holds them until the
    // reservation ends.
    Reservation reserve(std::uint64_t bytes);

    std::uint64_t capacityBytes() const noexcept { return capacity_; }
    std::uint64_t heldBytes() const;

private:
    void release(std::uint64_t bytes);

    const std::uint64_t capacity_;

    // -- guarded by mutex_
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace tessaline
