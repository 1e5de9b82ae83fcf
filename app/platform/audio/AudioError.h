#pragma once

#include <stdexcept>

namespace corvinelle::platform::audio {

// A sound buffer that cannot be read, or a mixer that has no free voice. The text names the file
// and what is wrong with it.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvinelle::platform::audio
