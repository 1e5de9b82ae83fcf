#pragma once

// The text of a project file: the document's JSON form pretty-printed with two spaces, keys
// sorted at every level, forward slashes written as "\/", dates as "2024-05-01T10:00:00Z".
// Files, atomic writing and recovery belong to the store; this is only the text.
//
// Dates are formatted and parsed here by hand, never through strftime, strptime or streams:
// Qt sets the C locale from the environment, and a document must read the same everywhere.
//
// Threads: no state; any thread may call.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/document/ProjectDocument.h"
#include "app/document/ProjectDocumentJson.h"

namespace corvinelle::document {

// The file text of `document`. Throws bridge::JsonError (naming the key path) for a value with
// no JSON text: a NaN or infinite number, a text that is not valid UTF-8, a date outside the
// years 0000-9999.
std::string encode(const ProjectDocument& document);

// The document in `text`. Text that is not JSON or not UTF-8, and every failure of fromJson,
// throw bridge::JsonError; nothing partial is returned.
ProjectDocument decode(std::string_view text, const IsVideo& isVideo);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, floored to whole seconds; none outside the years 0000-9999.
std::optional<std::string> formatDocumentDate(ProjectDocument::Clock::time_point time);

// The instant of "YYYY-MM-DDTHH:MM:SSZ" or of the same with an offset "+HH:MM" / "-HH:MM" in
// place of "Z". No fractions, no other form; none for an impossible date (2023-02-29) or one the
// clock cannot hold.
std::optional<ProjectDocument::Clock::time_point> parseDocumentDate(std::string_view text);

}  // namespace corvinelle::document
