/*
 * Finds which media the project already has before more is added, and words the result for the
 * status. Files are compared by sets of tokens supplied by the caller, and two files count as
 * duplicates when they share at least one. checkFolder() reports on the contents of a folder,
 * while checkFiles() filters a batch down to the files worth adding. Neither changes the project;
 * they return counts and lists.
 */
#include "app/model/MediaDedupe.h"

#include "app/document/MediaInventory.h"
#include "app/intake/MediaClassifier.h"
#include "app/intake/MediaTypes.h"

#include <algorithm>
#include <system_error>

namespace corvinelle::model::MediaDedupe {

namespace fs = std::filesystem;

namespace {

bool sharesAny(const std::set<std::string>& tokens, const std::set<std::string>& known) {
    return std::ranges::any_of(tokens, [&](const std::string& token) { return known.contains(token); });
}

std::set<std::string> tokensOfAll(const std::set<std::string>& paths, const TokensFor& tokensFor) {
    std::set<std::string> tokens;
    for (const auto& path : paths) tokens.merge(tokensFor(path));
    return tokens;
}

}  // namespace

std::vector<std::string> mediaPathsUnderFolderOffline(const fs::path& folder) {
    // A copy of the image extensions, since the video ones are added to it and one walk of the
    // folder then finds both kinds.
    std::set<std::string> extensions = intake::DropImport::imageExtensions();
    extensions.insert(intake::DropImport::videoExtensions().begin(), intake::DropImport::videoExtensions().end());
    std::vector<std::string> paths;
    for (auto& file : intake::DropImport::filesUnderFolder(folder, extensions)) paths.push_back(std::move(file).string());
    return paths;
}

// Different spellings of one path that share a normal form become a single entry.
std::set<std::string> normalizedSet(const std::vector<std::string>& paths) {
    std::set<std::string> set;
    for (const auto& path : paths) set.insert(document::normalizedMediaPath(path).string());
    return set;
}

// Known paths and candidates are compared as plain strings, so both must be in the same form. With
// A known, the candidates A, a copy of A and a new C give two skipped and only the copy in
// contentDupes. Candidates are not compared with each other, so two equal new files both pass.
FolderDedupe checkFolder(const std::set<std::string>& known, const std::vector<std::string>& candidates,
                         const TokensFor& tokensFor) {
    const std::set<std::string> knownTokens = tokensOfAll(known, tokensFor);
    FolderDedupe result;
    for (const auto& candidate : candidates) {
        if (known.contains(candidate)) {
            ++result.skipped;
            continue;
        }
        // Its own path token would match nothing known anyway, but a token set that is only
        // that says nothing about content.
        std::set<std::string> tokens = tokensFor(candidate);
        tokens.erase("path:" + candidate);
        if (sharesAny(tokens, knownTokens)) {
            result.contentDupes.push_back(candidate);
            ++result.skipped;
        }
    }
    return result;
}

// Missing and excluded files are dropped without being counted; only duplicates raise the skipped
// count. The order of the incoming files is kept in the fresh list, and of several equal files the
// first is taken.
FilesDedupe checkFiles(const std::set<std::string>& known, const std::vector<std::string>& excluded,
                       const PathList& incoming, const TokensFor& tokensFor) {
    std::set<std::string> knownTokens = tokensOfAll(known, tokensFor);
    const std::set<std::string> excludedRaw(excluded.begin(), excluded.end());
    const std::set<std::string> excludedForms = normalizedSet(excluded);
    FilesDedupe result;
    for (const auto& url : incoming) {
        const std::string path = url.string();
        std::error_code ec;
        // With the error code given, a path that cannot be examined reads as absent instead of
        // throwing and ending the whole batch.
        if (!fs::exists(url, ec)) continue;
        // The incoming path is not normalised, so it is looked up among the exclusions both in
        // normal form and as they were stored.
        if (excludedForms.contains(path) || excludedRaw.contains(path)) continue;
        std::set<std::string> tokens = tokensFor(url);
        if (sharesAny(tokens, knownTokens)) {
            ++result.skipped;
            continue;
        }
        // A repeat, or a copy of a file earlier in the batch, is caught by the tokens added here.
        knownTokens.merge(tokens);
        // The merge above moves tokens out of the local set, so that set must not be used for this
        // file any more.
        result.fresh.push_back(url);
    }
    return result;
}

std::string duplicateSkipMessage(std::int64_t count) {
    if (count == 1) return "Skipped 1 duplicate";
    return "Skipped " + std::to_string(count) + " duplicates";
}

std::string addedPrefix(std::size_t n, std::size_t v) {
    // Tested first so that an empty batch, where both counts are 0, does not read as videos. Five
    // files with two videos give "Added 5 file(s) (2 video)".
    if (v == 0) return "Added media";
    if (v == n) return "Added " + std::to_string(v) + " video(s)";
    return "Added " + std::to_string(n) + " file(s) (" + std::to_string(v) + " video)";
}

std::string couldNotAddNote(std::int64_t count) {
    // Empty when nothing failed, so the note can be appended without a test; otherwise it brings
    // its own separator.
    if (count <= 0) return {};
    if (count == 1) return " · Could not add 1 file";
    return " · Could not add " + std::to_string(count) + " files";
}

}  // namespace corvinelle::model::MediaDedupe
