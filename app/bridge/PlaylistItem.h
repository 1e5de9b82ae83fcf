#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// One music track of the playlist as the application holds it, and the same track placed on the
// movie's time axis. Value types; no shared state. resolveDisplayName() reads the file's tags and
// may block on the file.
namespace corvinelle::bridge {

class PlaylistItem {
public:
    // A missing display name is resolved from the file (resolveDisplayName).
    PlaylistItem(QUuid id, std::filesystem::path url, double duration, double musicInSecs = 0.0,
                 double musicOutSecs = 0.0, std::vector<float> waveform = {},
                 std::optional<QString> displayName = std::nullopt);
    // The same with a new random id.
    PlaylistItem(std::filesystem::path url, double duration, double musicInSecs = 0.0, double musicOutSecs = 0.0,
                 std::vector<float> waveform = {}, std::optional<QString> displayName = std::nullopt);

    const QUuid& id() const noexcept { return id_; }
    const std::filesystem::path& url() const noexcept { return url_; }

    QString displayName;
    double duration = 0.0;      // seconds of the file
    double musicInSecs = 0.0;   // where the used span starts; 0 plays from the start
    double musicOutSecs = 0.0;  // where it ends; 0 or any value not after the in point plays to the end
    std::vector<float> waveform;  // peaks for drawing

    // The out point that applies: musicOutSecs capped at the duration when it lies after the
    // clamped in point, else the duration.
    double effectiveOutSecs() const;
    // effectiveOutSecs() minus the clamped in point, never below 0.001 s (NaN included).
    double usableDuration() const;
    QString usableDurationLabel() const;

    // The file name, or for a generated drop copy ("drop-<uuid>.m4a") the track's own title (or
    // album) from its tags followed by the file's extension.
    static QString resolveDisplayName(const std::filesystem::path& url);

    // Identity and drawing-relevant state: the name and the peak values take no part, the peak
    // count does. Numbers compare by value, so a NaN duration makes an item unequal to itself.
    friend bool operator==(const PlaylistItem& a, const PlaylistItem& b);

private:
    QUuid id_;
    std::filesystem::path url_;
};

// Hashes the id alone, consistent with equality (equal items have equal ids).
inline std::size_t qHash(const PlaylistItem& item, std::size_t seed = 0) noexcept { return qHash(item.id(), seed); }

class AudioTrackRange {
public:
    AudioTrackRange(PlaylistItem item, double start, double end)
        : item_(std::move(item)), start_(start), end_(end) {}

    const PlaylistItem& item() const noexcept { return item_; }
    double start() const noexcept { return start_; }
    double end() const noexcept { return end_; }
    const QUuid& id() const noexcept { return item_.id(); }
    // end - start, never below 0.001 s (NaN included).
    double duration() const;

private:
    PlaylistItem item_;
    double start_;
    double end_;
};

}  // namespace corvinelle::bridge

template <>
struct std::hash<corvinelle::bridge::PlaylistItem> {
    std::size_t operator()(const corvinelle::bridge::PlaylistItem& item) const noexcept {
        return qHash(item.id());
    }
};
