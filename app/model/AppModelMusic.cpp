/*
 * Turns chosen files and folders into playlist tracks. A selection is expanded to audio files off
 * the main thread. ingestMusic then takes the files one at a time: a detached job decodes the
 * file, the samples go to the session through engineQueue_, and the track joins playlist_.
 * Identity tokens, gathered first from the present playlist and extended after each added track,
 * decide what counts as a duplicate. The playlist is pushed to the engine once, after the loop,
 * and the status, autosave and audio reload follow that push.
 */
#include "app/model/AppModel.h"

#include "app/intake/AudioDecoder.h"
#include "app/intake/AudioLoudnessCache.h"
#include "app/intake/ContentIdentity.h"
#include "app/intake/ImportCopies.h"
#include "app/intake/MediaClassifier.h"
#include "app/intake/MediaTypes.h"
#include "app/model/BusyScope.h"
#include "app/model/MediaDedupe.h"
#include "app/model/PlaylistEdits.h"
#include "app/platform/async/MainThreadWaits.h"
#include "app/platform/async/RunDetached.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <variant>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace DropImport = intake::DropImport;

namespace {

using Tokens = std::set<std::string>;

// One file made ready off the main thread: decoded, its gain stored and its name resolved.
struct ReadyTrack {
    fs::path url;  // the kept location
    std::vector<float> samples;
    std::uint32_t sampleRate = 0;
    double duration = 0.0;
    std::vector<float> peaks;
    Tokens tokens;  // of the location it came from and of the kept one
    QString displayName;
};
// An empty marker: a duplicate is a normal result that gets counted, whereas an undecodable file
// arrives as an exception and is listed by name.
struct DuplicateTrack {};
using PreparedTrack = std::variant<ReadyTrack, DuplicateTrack>;

// One shared token is enough to match; an empty token set matches nothing.
bool meets(const Tokens& tokens, const Tokens& known) {
    return std::ranges::any_of(tokens, [&](const std::string& token) { return known.contains(token); });
}

// Throws when the file cannot be decoded.
PreparedTrack prepareTrack(const fs::path& url, const Tokens& known) {
    Tokens tokens = DropImport::identityTokens(url);
    // Checked before stabilizing and decoding, so a track already known by this location costs
    // neither.
    if (meets(tokens, known)) return DuplicateTrack{};
    const fs::path kept = DropImport::stabilizeImportedFile(url).value_or(url);
    const Tokens keptTokens = DropImport::identityTokens(kept);
    // The kept location can match a known track even when the original one did not, hence the
    // second check.
    if (meets(keptTokens, known)) return DuplicateTrack{};

    intake::AudioDecoder::MonoAudio audio = intake::AudioDecoder::decodeMono(kept);
    // A float file may hold NaN or infinities, which would poison the gain, the peaks and the mix.
    for (float& sample : audio.samples) {
        // A sample of NaN becomes 0.0, which is silence; this must run before the peaks and the
        // gain are computed.
        if (!std::isfinite(sample)) sample = 0.0f;
    }
    ReadyTrack ready;
    // Peaks and gain read the samples, so both come before the buffer is moved into the result.
    ready.peaks = intake::AudioDecoder::waveformPeaks(audio.samples);
    intake::AudioLoudness::Cache::shared().storeGain(kept, audio.samples);
    ready.url = kept;
    ready.samples = std::move(audio.samples);
    ready.sampleRate = audio.sampleRate;
    ready.duration = audio.duration;
    // With both sets merged, a later pick of either the original or the kept file is recognised.
    tokens.insert(keptTokens.begin(), keptTokens.end());
    ready.tokens = std::move(tokens);
    ready.displayName = bridge::PlaylistItem::resolveDisplayName(kept);
    return ready;
}

bool isAudioFile(const fs::path& path) {
    std::string ext = path.extension().string();
    // Drops the leading dot, so "Song.MP3" gives "mp3" once lowered; a name without an extension
    // stays empty.
    if (!ext.empty()) ext.erase(0, 1);
    // The parameter is unsigned char because std::tolower is undefined for negative char values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (DropImport::audioExtensions().contains(ext)) return true;
    const auto type = DropImport::contentTypeForExtension(ext);
    return type && DropImport::conformsTo(*type, QStringLiteral("audio/*"));
}

// The selection's audio files, normalised, each once: folders walked, missing paths passed over.
PathList expandMusicSelection(const PathList& urls) {
    PathList found;
    std::unordered_set<std::string> seen;
    const auto add = [&](const fs::path& path) {
        // insert reports true for the first sighting alone, so a file picked both directly and
        // through its folder is listed once, at its first position.
        if (seen.insert(path.string()).second) found.push_back(path);
    };
    for (const auto& url : urls) {
        const fs::path normal = AppModel::normalizedURL(url);
        std::error_code ec;
        const fs::file_status status = fs::status(normal, ec);
        // The error-code overload keeps an unreadable path from throwing, so the rest of the
        // selection is still expanded.
        if (ec || !fs::exists(status)) continue;
        if (fs::is_directory(status)) {
            for (const auto& file : DropImport::filesUnderFolder(normal, DropImport::audioExtensions())) add(file);
        } else if (isAudioFile(normal)) {
            add(normal);
        }
    }
    return found;
}

}  // namespace

void AppModel::addMusic() {
    if (!fileChooser_) return;
    fileChooser_->chooseImportItems(
        QStringLiteral("Use only music you have the rights to. Corvinelle does not claim ownership of imported tracks."),
        DropImport::globPatterns(DropImport::musicContentTypes()),
        [self = QPointer<AppModel>(this)](std::vector<fs::path> chosen) {
            // The QPointer is null if the model was destroyed while the chooser was open.
            if (!self || chosen.empty()) return;
            async::spawn(self->importMusicSelection(std::move(chosen)), self->lifetime_);
        });
}

async::Task<void> AppModel::importMusicSelection(PathList urls) {
    if (urls.empty()) co_return;
    auto expand = [urls = std::move(urls)] { return expandMusicSelection(urls); };
    PathList files = co_await async::runDetached(expand);
    if (files.empty()) {
        setStatus(QStringLiteral("No audio files found"));
        co_return;
    }
    // Recorded once there is something to import, so a selection without audio leaves no undo
    // step; ingestMusic is passed false to avoid a second one.
    registerUndoCheckpoint("Import Music");
    co_await ingestMusic(std::move(files), true, false);
}

async::Task<void> AppModel::ingestMusic(PathList urls, bool markDirty, bool registerUndo) {
    // A local copy, so the whole import works with one session even if bridge_ changes while this
    // coroutine is suspended.
    Session session = bridge_;
    if (!session) co_return;
    if (markDirty && registerUndo) registerUndoCheckpoint("Import Music");
    BusyScope busy(this);

    std::vector<fs::path> present;
    // The paths are copied out here because the token job runs off the main thread and must not
    // read playlist_.
    for (const auto& item : playlist_) present.push_back(item.url());
    auto identify = [present = std::move(present)] {
        Tokens known;
        for (const auto& path : present) known.merge(DropImport::identityTokens(path));
        return known;
    };
    Tokens known = co_await async::runDetached(identify, async::Priority::Utility);

    std::size_t added = 0;
    std::int64_t duplicates = 0;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        setStatus(QString::fromStdString(PlaylistEdits::progressText(i, urls.size())));
        std::optional<PreparedTrack> prepared;
        // The job gets its own copy of known, since this coroutine goes on changing the set
        // between files.
        auto prepare = [url = urls[i], known] { return prepareTrack(AppModel::normalizedURL(url), known); };
        try {
            prepared = co_await async::runDetached(prepare, async::Priority::UserInitiated);
        } catch (const std::exception&) {
            failed.push_back(urls[i].filename().string());
        }
        // After an exception prepared is still empty, so neither branch runs and the file counts
        // as failed alone.
        if (prepared && std::holds_alternative<DuplicateTrack>(*prepared)) ++duplicates;
        if (prepared && std::holds_alternative<ReadyTrack>(*prepared)) {
            ReadyTrack track = std::get<ReadyTrack>(std::move(*prepared));
            prepared.reset();
            try {
                // The samples (42 MB for four minutes) move into the job and are freed with it.
                auto give = [session, path = track.url.string(), samples = std::move(track.samples),
                             rate = track.sampleRate] { session->setDecodedAudio(path, samples, rate); };
                co_await engineQueue_.run(give);
                // Copied after the awaits, so playlist edits made while the file was decoding are
                // kept.
                Playlist grown = playlist_;
                grown.emplace_back(track.url, track.duration, 0.0, 0.0, std::move(track.peaks), track.displayName);
                setPlaylist(std::move(grown));
                // Merged after the track is in the playlist: a second copy later in the batch is a
                // duplicate, while a track that failed here does not block it.
                known.merge(track.tokens);
                ++added;
            } catch (const std::exception&) {
                failed.push_back(track.url.filename().string());
            }
        }
        // Gives the main thread a turn between files, so progress can show during a long import.
        co_await async::yieldToMain();
    }

    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    if (added > 0) {
        setStatus(QString::fromStdString(PlaylistEdits::playlistText(playlist_.size())));
        appendDuplicateSkipStatus(duplicates);
        if (markDirty) scheduleAutosave();
        postPreviewAudioReload();
    } else if (duplicates > 0) {
        setStatus(QString::fromStdString(MediaDedupe::duplicateSkipMessage(duplicates)));
    }
    if (!failed.empty()) {
        // Runs last because it takes the status set above as input, along with whether anything
        // was added.
        setStatus(QString::fromStdString(PlaylistEdits::unsupportedText(failed, added > 0, status_.toStdString())));
    }
}

}  // namespace corvinelle::model
