#pragma once

// What the transport reads of the application model and asks of it. Playback sits below the
// model, so the model implements this (AppModelTransport) and hands it to the controller.
//
// Threads: main thread only, like the model behind it.

#include <QObject>
#include <QUuid>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bridge/CorvinelleBridge.h"
#include "app/bridge/PlaylistItem.h"
#include "app/bridge/TimelineDTO.h"
#include "app/platform/async/Task.h"
#include "app/playback/SelectionClickMode.h"

namespace corvinelle::playback {

class TransportModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The project's timeline; none when the project has no content.
    virtual const std::optional<bridge::TimelineDTO>& timeline() const = 0;
    virtual const std::vector<bridge::PlaylistItem>& playlist() const = 0;
    virtual const std::optional<std::string>& selectedClipId() const = 0;
    virtual const std::optional<QUuid>& selectedPlaylistItemId() const = 0;
    virtual const std::set<QUuid>& selectedPlaylistItemIds() const = 0;

    virtual void selectClip(const std::string& id, SelectionClickMode mode) = 0;
    virtual void clearClipSelection() = 0;
    // False for a video whose own sound the user muted.
    virtual bool isVideoAudioAudible(const std::filesystem::path& path) const = 0;
    // The playlist mixed for a show of durationSecs, off the main thread; throws the engine's
    // error, or the session error when the project has no engine session.
    virtual async::Task<bridge::Pcm> mixPreviewAudio(double durationSecs) = 0;

signals:
    void timelineChanged();
    void videoMutedPathsChanged();
};

}  // namespace corvinelle::playback
