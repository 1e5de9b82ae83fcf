#pragma once

#include <stdexcept>
#include <string>

namespace corvinelle {

// The application's one error. The engine bridge throws it, and so do the audio decoding, the
// model's sound mixing and the movie export; the status line shows what(). JSON that does not
// decode into a record is reported by the reader's own JsonError instead.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Core,     // an engine or media failure; what() is its message
        Session,  // the engine session could not be created
        Decode,   // a track's sample buffer could not be allocated
    };

    static Error core(const std::string& message) { return Error(Kind::Core, message); }
    static Error session() { return Error(Kind::Session, "Failed to create Corvinelle session"); }
    static Error decode() { return Error(Kind::Decode, "Failed to decode JSON from core"); }

    Kind kind() const noexcept { return kind_; }

private:
    Error(Kind kind, const std::string& description);

    Kind kind_;
};

}  // namespace corvinelle
