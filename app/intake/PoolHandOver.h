#pragma once

// QThreadPool hands work over under its own lock, which ThreadSanitizer cannot see in a Qt not
// built for it; under the checker, the hand-over is declared by hand. Build the work first, call
// handOver() just before QThreadPool::start, and takeOver() first thing in the work. The token
// is one fixed address: the work must not read its own captures before it has taken over. The
// way back likewise: a Returning made in the work declares its end, and takeBack() once
// QThreadPool::waitForDone has returned. Outside the checker all of them do nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace corvinelle::intake::PoolHandOver {

#if defined(__SANITIZE_THREAD__)
inline char token;
inline char backToken;
inline void handOver() { __tsan_release(&token); }
inline void takeOver() { __tsan_acquire(&token); }
inline void takeBack() { __tsan_acquire(&backToken); }
struct Returning {
    ~Returning() { __tsan_release(&backToken); }
};
#else
inline void handOver() {}
inline void takeOver() {}
inline void takeBack() {}
struct [[maybe_unused]] Returning {};
#endif

}  // namespace corvinelle::intake::PoolHandOver
