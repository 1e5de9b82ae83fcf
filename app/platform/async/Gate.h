#pragma once

// A first-in, first-out lock for coroutine chains: `auto pass = co_await gate.enter();` holds the
// gate until `pass` is destroyed. A free gate lets a chain through without suspending; otherwise
// the chain waits, and waiting chains are let through one at a time in the order they came, each
// resumed on a later turn of the main thread's event loop.
//
//     async::Task<void> Model::open(Path file) {
//         const auto pass = co_await lifeCycle_.enter();
//         ...  // no other holder of the gate runs its part meanwhile
//     }
//
// A chain cancelled while it waits ends with Cancelled when its turn comes and passes the gate on.
// Destroying the gate lets every waiter go on at once; a pass that outlives its gate does nothing.
//
// Threads: main thread only.

#include <coroutine>
#include <deque>
#include <memory>

namespace corvinelle::async {

class Gate {
    struct State {
        bool held = false;
        bool alive = true;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    Gate() = default;
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // The right to pass, held until destroyed.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : state_(std::move(other.state_)) {}
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { release(); }
        // Lets the next waiter through now.
        void release();

    private:
        friend class Gate;
        explicit Pass(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Enter {
    public:
        explicit Enter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Enter(Enter&& other) noexcept : state_(std::move(other.state_)), granted_(other.granted_) { other.granted_ = false; }
        Enter& operator=(Enter&&) = delete;
        // A turn granted to a chain that never took its pass (it was cancelled) is passed on.
        ~Enter();

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Pass await_resume();

    private:
        std::shared_ptr<State> state_;
        bool granted_ = false;  // the gate is held for this chain
    };

    Enter enter() { return Enter(state_); }
    bool isFree() const { return !state_->held; }

private:
    static void passOn(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corvinelle::async
