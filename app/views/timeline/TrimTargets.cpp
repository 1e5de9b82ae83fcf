/*
 * Lists the edges that can be grabbed for trimming, as columns in lane coordinates. The photo lane
 * walks its cells with a running cursor that follows the drawn layout during a drag, including the
 * open slot and the missing source cell. The music lane takes finished frames and offers edges for
 * the selected track alone.
 */
#include "app/views/timeline/TrimTargets.h"

#include <algorithm>

namespace corvinelle::views {

namespace {
constexpr double kMinDrawnWidth = 1.0;
constexpr double kMinTrimmableWidth = 12.0;  // a cell must be wider than this to grab
constexpr double kMinPhotoEdge = 6.0;
constexpr double kPhotoEdgeShare = 0.22;
constexpr double kMinMusicEdge = 8.0;
constexpr double kMusicEdgeShare = 0.4;
}  // namespace

std::vector<TrimTarget> trimTargets(const std::vector<motion::ClipRange>& ranges, const std::vector<double>& widths,
                                    double gap, double edgeWidth, std::optional<std::size_t> sourceIndex,
                                    std::optional<std::size_t> dropInsertIndex, double dropSlotWidth) {
    std::vector<TrimTarget> targets;
    double cursor = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // An empty index equals no i. With widths of 100 and a gap of 2, cell 1 starts at 102; a
        // 50-wide slot at index 1 moves it to 154. A slot after the last cell shifts nothing.
        if (dropInsertIndex == i) cursor += dropSlotWidth + gap;
        // The dragged clip is skipped without moving the cursor, so the cells after it close up.
        if (sourceIndex == i) continue;
        const double w = i < widths.size() ? widths[i] : 0.0;
        // Written as a negation so that a NaN width is skipped too; such a cell adds neither width
        // nor gap.
        if (!(w >= kMinDrawnWidth)) continue;
        if (w > kMinTrimmableWidth) {
            // With an edgeWidth of 14, a cell 20 wide gets 6, one 50 wide gets 11 and one 200 wide
            // gets 14. As the cell is wider than 12, its two columns cannot overlap.
            const double ew = std::min(edgeWidth, std::max(kMinPhotoEdge, kPhotoEdgeShare * w));
            const auto& clip = ranges[i].clip;
            TrimTarget target{.clipId = clip.id,
                              .path = clip.asset_path,
                              .edge = TrimEdge::trailing,
                              .durationSecs = clip.duration_secs,
                              .inSecs = clip.trim_in_secs,
                              .frame = QRectF(cursor + w - ew, 0, ew, 1)};
            targets.push_back(target);
            target.edge = TrimEdge::leading;
            target.frame = QRectF(cursor, 0, ew, 1);
            targets.push_back(std::move(target));
        }
        cursor += w + gap;
    }
    return targets;
}

std::vector<TrimTarget> musicTrimTargets(const std::vector<bridge::AudioTrackRange>& tracks,
                                         const std::vector<QRectF>& frames, double edgeWidth,
                                         std::optional<std::size_t> sourceIndex, std::optional<QUuid> selectedId) {
    std::vector<TrimTarget> targets;
    if (!selectedId) return targets;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // A track without a frame yet is passed over, so a frame list shorter than the track list
        // is harmless.
        if (sourceIndex == i || tracks[i].id() != *selectedId || i >= frames.size()) continue;
        const QRectF& frame = frames[i];
        if (!(frame.width() > kMinTrimmableWidth)) continue;
        // With an edgeWidth of 14, a frame 15 wide gets 8, one 30 wide gets 12 and one 100 wide
        // gets 14.
        const double ew = std::min(edgeWidth, std::max(kMinMusicEdge, kMusicEdgeShare * frame.width()));
        const auto& item = tracks[i].item();
        TrimTarget target{.clipId = trackIdText(item.id()),
                          .path = item.url().string(),
                          .edge = TrimEdge::leading,
                          .durationSecs = item.usableDuration(),
                          .inSecs = item.musicInSecs,
                          .outSecs = item.effectiveOutSecs(),
                          .sourceDurationSecs = item.duration,
                          .isMusic = true,
                          .frame = QRectF(frame.left(), 0, ew, 1)};
        targets.push_back(target);
        target.edge = TrimEdge::trailing;
        // For a QRectF, right is exactly left plus width, so the column ends on the frame's edge.
        target.frame = QRectF(frame.right() - ew, 0, ew, 1);
        targets.push_back(std::move(target));
    }
    return targets;
}

}  // namespace corvinelle::views
