#pragma once

#include <QObject>

#include <memory>

namespace corvinelle::model {

// Counts the emissions of one signal of `sender` from now on, for as long as sender lives.
class SignalCount {
public:
    template <class Sender, class Signal>
    SignalCount(Sender* sender, Signal signal) : count_(std::make_shared<int>(0)) {
        QObject::connect(sender, signal, sender, [count = count_] { ++*count; });
    }
    int count() const { return *count_; }

private:
    std::shared_ptr<int> count_;
};

}  // namespace corvinelle::model
