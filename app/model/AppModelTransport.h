#pragma once

// The model as the transport sees it: AppModel's timeline, playlist and selection behind the
// playback layer's TransportModel. A child of the model, made with it (AppModel::transport()).
//
// Threads: main thread only, like the model.

#include <QPointer>

#include "app/playback/TransportModel.h"

namespace corvinelle::model {

class AppModel;

class AppModelTransport final : public playback::TransportModel {
    Q_OBJECT

public:
    explicit AppModelTransport(AppModel& model);

    const std::optional<bridge::TimelineDTO>& timeline() const override;
    const std::vector<bridge::PlaylistItem>& playlist() const override;
    const std::optional<std::string>& selectedClipId() const override;
    const std::optional<QUuid>& selectedPlaylistItemId() const override;
    const std::set<QUuid>& selectedPlaylistItemIds() const override;
    void selectClip(const std::string& id, playback::SelectionClickMode mode) override;
    void clearClipSelection() override;
    bool isVideoAudioAudible(const std::filesystem::path& path) const override;
    // A job on the model's engine queue, on the session the project has now.
    async::Task<bridge::Pcm> mixPreviewAudio(double durationSecs) override;

private:
    AppModel& model_;  // the parent: outlives this object
};

}  // namespace corvinelle::model
