/*
 * Keeps one request per path, created at the first lookup and destroyed once retain no longer
 * lists it.
 */
#include "app/views/timeline/LaneThumbnails.h"

#include "app/views/ThumbnailRequest.h"

namespace corvinelle::views {

LaneThumbnails::LaneThumbnails(QObject* parent) : QObject(parent) {}

// Defined here because destroying the map needs the complete ThumbnailRequest type.
LaneThumbnails::~LaneThumbnails() = default;

const QImage& LaneThumbnails::image(const std::string& path) {
    auto& slot = requests_[path];
    if (!slot) {
        slot = std::make_unique<ThumbnailRequest>();
        // Connected before the request is made, so an image delivered at once still signals.
        connect(slot.get(), &ThumbnailRequest::imageChanged, this, &LaneThumbnails::arrived);
        slot->request(QString::fromStdString(path), maxDimension);
    }
    return slot->image();
}

void LaneThumbnails::retain(const std::set<std::string>& keep) {
    std::erase_if(requests_, [&](const auto& entry) { return !keep.contains(entry.first); });
}

}  // namespace corvinelle::views
