#pragma once

// Text comparison for the project document. Paths and titles arrive from the file system, from
// other machines and from typed input, so one name may be spelled composed ("é", U+00E9) or
// decomposed ("e" + U+0301). The document treats canonically equivalent spellings as the same
// text and orders texts by their composed (NFC) form.
//
// Bytes that are not valid UTF-8 (a Linux file name may hold any bytes) are compared and
// ordered as bytes: decoding would turn every bad byte into U+FFFD and make different names
// equal.
//
// Threads: no state; any thread may call.

#include <string>
#include <string_view>

namespace corvinelle::document {

// Equal bytes, or canonically equivalent valid UTF-8.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The NFC form in UTF-8. ASCII and invalid UTF-8 come back unchanged. Comparing these forms
// byte by byte orders texts by Unicode scalar value.
std::string nfcForm(std::string_view text);

}  // namespace corvinelle::document
