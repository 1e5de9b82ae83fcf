#include "app/bridge/PlaylistItem.h"

#include "app/bridge/DropFileName.h"
#include "app/bridge/DurationFormatting.h"
#include "app/platform/media/AudioMetadata.h"

#include <algorithm>

namespace corvinelle::bridge {

namespace {

constexpr double kMinUsableSecs = 0.001;

// At least kMinUsableSecs; a NaN difference fails the comparison and gives the minimum too.
double atLeastMinimum(double secs) { return secs >= kMinUsableSecs ? secs : kMinUsableSecs; }

// Value first, so a NaN in point passes through unchanged, as the shared clamp of the motion
// math does (app/bridge cannot use app/motion).
double clampedInPoint(double in, double upper) { return std::min(std::max(in, 0.0), upper); }

double upperBound(double duration) { return duration >= 0.0 ? duration : 0.0; }  // NaN gives 0

// Blank titles (white space and line breaks only) count as none.
std::optional<QString> audioMetadataTitle(const std::filesystem::path& url) {
    const auto tags = platform::media::readAudioMetadata(url);
    for (const auto& item : {tags.title, tags.album}) {
        if (!item) continue;
        QString text = QString::fromStdString(*item).trimmed();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

}  // namespace

PlaylistItem::PlaylistItem(QUuid id, std::filesystem::path url, double duration, double musicInSecs,
                           double musicOutSecs, std::vector<float> waveform, std::optional<QString> displayName)
    : duration(duration),
      musicInSecs(musicInSecs),
      musicOutSecs(musicOutSecs),
      waveform(std::move(waveform)),
      id_(id),
      url_(std::move(url)) {
    this->displayName = displayName ? std::move(*displayName) : resolveDisplayName(url_);
}

PlaylistItem::PlaylistItem(std::filesystem::path url, double duration, double musicInSecs, double musicOutSecs,
                           std::vector<float> waveform, std::optional<QString> displayName)
    : PlaylistItem(QUuid::createUuid(), std::move(url), duration, musicInSecs, musicOutSecs, std::move(waveform),
                   std::move(displayName)) {}

double PlaylistItem::effectiveOutSecs() const {
    const double in = clampedInPoint(musicInSecs, upperBound(duration));
    return in < musicOutSecs ? std::min(musicOutSecs, duration) : duration;
}

double PlaylistItem::usableDuration() const {
    const double in = clampedInPoint(musicInSecs, upperBound(duration));
    return atLeastMinimum(effectiveOutSecs() - in);
}

QString PlaylistItem::usableDurationLabel() const {
    return QString::fromStdString(formatDuration(usableDuration()));
}

QString PlaylistItem::resolveDisplayName(const std::filesystem::path& url) {
    const std::string fileName = url.filename().string();
    const QString shown = QString::fromStdString(fileName);
    if (!isGeneratedDropFileName(fileName)) return shown;
    const auto title = audioMetadataTitle(url);
    if (!title) return shown;
    // The extension is the text after the last "."; "drop-<uuid>" and "drop-<uuid>." have none.
    const auto dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    return extension.empty() ? *title : *title + u'.' + QString::fromStdString(extension);
}

bool operator==(const PlaylistItem& a, const PlaylistItem& b) {
    return a.id_ == b.id_ && a.url_.native() == b.url_.native() && a.duration == b.duration &&
           a.musicInSecs == b.musicInSecs && a.musicOutSecs == b.musicOutSecs &&
           a.waveform.size() == b.waveform.size();
}

double AudioTrackRange::duration() const { return atLeastMinimum(end_ - start_); }

}  // namespace corvinelle::bridge
