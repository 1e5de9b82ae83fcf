#pragma once

// The records of an edge trim in the timeline: which edge is dragged, the trimmable edges a lane
// offers, and the running trim. Plain values; no shared state.

#include <QHashFunctions>
#include <QRectF>
#include <QUuid>

#include <cstddef>

#include <optional>
#include <string>
#include <string_view>

namespace corvinelle::views {

enum class TrimEdge {
    leading,   // the cell's left edge: the start of the clip or track
    trailing,  // its right edge: the end
};

// std::hash takes any enumeration; Qt's containers need this.
inline std::size_t qHash(TrimEdge edge, std::size_t seed = 0) noexcept { return ::qHash(static_cast<int>(edge), seed); }

// One trimmable edge, with the item's values when the lane computed its targets.
struct TrimTarget {
    std::string clipId;  // a clip's id, or a track's id text (trackIdText)
    std::string path;    // the clip's asset path, or the track's file
    TrimEdge edge = TrimEdge::leading;
    double durationSecs = 0.0;
    double inSecs = 0.0;
    double outSecs = 0.0;             // music only
    double sourceDurationSecs = 0.0;  // music only: the whole file
    bool isMusic = false;
    QRectF frame;  // the edge's column in the lane: only x and width are read; y 0, height 1

    bool operator==(const TrimTarget&) const = default;
};

// One running trim. It keeps the values from when the pointer went down, so that every step is
// computed from them and the whole translation since, and errors never accumulate.
struct TrimSession {
    std::string clipId;
    std::string path;
    TrimEdge edge = TrimEdge::leading;
    double startDuration = 0.0;
    double startIn = 0.0;
    double startOut = 0.0;
    double sourceDuration = 0.0;
    bool isMusic = false;
    double pixelsPerSecond = 0.001;  // of the lane when the trim began; at least 0.001

    bool operator==(const TrimSession&) const = default;
};

// A track's id as trim records carry it, and back. A text that names no UUID (a clip's id, say)
// gives none, and so does the null UUID's text.
inline std::string trackIdText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }
inline std::optional<QUuid> trackIdFromText(std::string_view text) {
    const QUuid id = QUuid::fromString(QAnyStringView(QUtf8StringView(text)));
    if (id.isNull()) return std::nullopt;
    return id;
}

}  // namespace corvinelle::views
