#include "engine/core/Utf8.h"

#include "engine/core/Error.h"

namespace tessaline {

namespace {

struct Step {
    std::size_t length;  // bytes of a valid sequence, or of the maximal invalid subpart
    bool valid;
    bool incomplete;     // the text ended inside a sequence that was valid so far
};

// Decodes one sequence at `i`. The accepted second byte depends on the lead byte; that is
// what rules out overlong forms, surrogates and values above U+10FFFF.
Step stepAt(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true, false};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, lo = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
    else if (lead == 0xED) need = 2, hi = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, lo = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, hi = 0x8F;
    else return {1, false, false};
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {k, false, true};
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return {k, false, false};
    }
    return {need + 1, true, false};
}

}  // namespace

std::string Utf8Error::message() const {
    if (!error_len) return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
}

std::optional<Utf8Error> checkUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {  // ASCII runs are the common case
            ++i;
            continue;
        }
        const Step st = stepAt(bytes, i);
        if (!st.valid) {
            Utf8Error e{i, std::nullopt};
            if (!st.incomplete) e.error_len = st.length;
            return e;
        }
        i += st.length;
    }
    return std::nullopt;
}

void requireUtf8(std::string_view bytes) {
    if (const auto fault = checkUtf8(bytes)) throw Error::message(fault->message());
}

std::string utf8Lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step st = stepAt(bytes, i);
        if (st.valid) out.append(bytes.substr(i, st.length));
        else out.append(kReplacement);
        i += st.length;
    }
    return out;
}

}  // namespace tessaline
