#pragma once

#include "app/intake/DropItemProvider.h"
#include "app/intake/DropSnapshot.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Turns a drop (DropSnapshot.h) into one ordered list of stable local files for the model: the
// dropped files copied into the import folder (or matched to earlier copies), then what the
// dragged data became: a movie or a song written as a file and stabilised like a dropped file,
// or a picture written into the import folder. Each path once, first occurrence winning; when
// videos come only with generated poster stills, no more of them than videos, the stills go.
//
// Threads: synchronous; on a worker, never on the main thread (copies take seconds). The copies
// run on the import copies' own pool of four.
namespace corvinelle::intake::DropImport {

std::vector<std::filesystem::path> resolveDrop(const DropSnapshot& snapshot);

// The videos alone when every other path is a generated poster still ("drop-" and a photo
// extension) and there are no more of those than videos; otherwise the list as it is.
std::vector<std::filesystem::path> preferVideosOverPosters(const std::vector<std::filesystem::path>& paths);

// Whether a dragged item counts as a movie or as audio, by its MIME names.
bool providerHasMovie(const DropItemProvider& provider);
bool providerHasAudio(const DropItemProvider& provider);

// The extension for dragged picture data: by its first bytes (JPEG, PNG, GIF, WebP, TIFF, BMP),
// else the offered type's suffix when it names a photo extension, else "heic". None for no bytes.
std::optional<std::string> imageDataExtension(const QByteArray& bytes, const QString& offeredType);

}  // namespace corvinelle::intake::DropImport
