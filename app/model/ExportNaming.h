#pragma once

#include <QString>

#include <filesystem>

// The file name of an exported movie: what the save dialog proposes, how a typed name is made
// safe as a file name, and where the chosen movie goes.
//
// Characters are user-perceived characters (grapheme clusters): an accented letter written as a
// base and a combining mark, or a flag, counts as one.
//
// Threads: pure functions; any thread may call.
namespace corvinelle::model::ExportNaming {

inline constexpr int maxBaseNameCharacters = 80;
inline constexpr const char* untitledBaseName = "Untitled Memory";
inline constexpr const char* movieExtension = "mp4";

// Line breaks become spaces; the ten characters / : \ ? % * | " < > and every control or format
// character (Cc, Cf) split the text, whose non-empty pieces are joined by one space; runs of
// spaces become one; one ".mp4" ending (any letter case) is cut; Unicode white space is trimmed
// from both ends; the first 80 characters are kept. May be empty.
QString sanitizeExportFileBaseName(const QString& text);

// The title text when the title slide is on and the text sanitises to something, else the
// sanitised project name, else "Untitled Memory".
QString suggestedBaseName(bool titleSlideEnabled, const QString& titleText, const QString& projectDisplayName);

// The movie's path for the path the dialog returned: its folder (the home folder when it has
// none) and its file name, trimmed, made safe and given the ".mp4" extension. A name that is
// empty, the application's name or "Corvinelle"/"Corvinelle.mp4" (any case), or nothing once
// made safe, gives the proposal.
std::filesystem::path destination(const std::filesystem::path& chosen, const QString& proposal,
                                  const QString& applicationName);

}  // namespace corvinelle::model::ExportNaming
