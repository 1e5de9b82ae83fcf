/*
 * Puts AppModel behind the playback layer's TransportModel interface by plain forwarding. Reads,
 * selection commands and the audibility question go straight to the model, and two of its change
 * signals are re-emitted as this object's own. No timeline, playlist or selection is kept here, so
 * there is no second copy to bring up to date.
 */
#include "app/model/AppModelTransport.h"

#include "app/model/AppModel.h"

namespace corvinelle::model {

AppModelTransport::AppModelTransport(AppModel& model) : playback::TransportModel(&model), model_(model) {
    // Signal joined to signal: each emission of the model comes out again from this object, so a
    // listener needs only the TransportModel.
    connect(&model, &AppModel::timelineChanged, this, &TransportModel::timelineChanged);
    connect(&model, &AppModel::videoMutedPathsChanged, this, &TransportModel::videoMutedPathsChanged);
}

const std::optional<bridge::TimelineDTO>& AppModelTransport::timeline() const { return model_.timeline(); }
const std::vector<bridge::PlaylistItem>& AppModelTransport::playlist() const { return model_.playlist(); }
const std::optional<std::string>& AppModelTransport::selectedClipId() const { return model_.selectedClipId(); }
const std::optional<QUuid>& AppModelTransport::selectedPlaylistItemId() const {
    return model_.selectedPlaylistItemId();
}
const std::set<QUuid>& AppModelTransport::selectedPlaylistItemIds() const { return model_.selectedPlaylistItemIds(); }

void AppModelTransport::selectClip(const std::string& id, playback::SelectionClickMode mode) {
    model_.selectClip(id, mode);
}

void AppModelTransport::clearClipSelection() { model_.clearClipSelection(); }

bool AppModelTransport::isVideoAudioAudible(const std::filesystem::path& path) const {
    return model_.isVideoAudioAudible(path);
}

async::Task<bridge::Pcm> AppModelTransport::mixPreviewAudio(double durationSecs) {
    // The model reads its session before the first suspension and touches nothing after it.
    co_return co_await model_.mixPreviewAudio(durationSecs);
}

}  // namespace corvinelle::model
