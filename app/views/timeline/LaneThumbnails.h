#pragma once

// The photo lane's pictures: one thumbnail request per path the lane shows, asked for when a
// cell showing it is painted. An arrival repaints the lane. Requests for paths the timeline no
// longer holds are dropped, so the set stays as large as the timeline's paths at most.
//
// Threads: main thread; the loads run on the image cache's pool.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace corvinelle::views {

class ThumbnailRequest;

class LaneThumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr double maxDimension = 256;

    explicit LaneThumbnails(QObject* parent = nullptr);
    ~LaneThumbnails() override;

    // The picture of `path` (null until it arrives); asks for it the first time.
    const QImage& image(const std::string& path);
    // Forgets the paths outside `keep`.
    void retain(const std::set<std::string>& keep);

signals:
    void arrived();

private:
    std::unordered_map<std::string, std::unique_ptr<ThumbnailRequest>> requests_;
};

}  // namespace corvinelle::views
