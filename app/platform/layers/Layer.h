#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/DeferredContents.h"
#include "app/platform/layers/KeyframeAnimation.h"
#include "app/platform/layers/Transform2D.h"

#include <QColor>
#include <QImage>
#include <QTransform>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvinelle::layers {

enum class BlendMode { normal, screen, plus };
enum class ContentsGravity { resize, resizeAspectFill };

// The animatable values of a layer at one host time: its own values with its running keyframe
// tracks applied in the order they were added.
struct LayerState {
    double opacity = 1.0;
    double zPosition = 0.0;
    Transform2D transform;
    double shadowOpacity = 0.0;
    double shadowRadius = 3.0;
    imaging::PointD shadowOffset{0.0, -3.0};
};

// A node of the 2D layer tree the live preview draws: geometry in points, y up (the one flip
// to Qt's y-down happens in the Rasteriser), appearance, contents and keyframe tracks.
//
// A point b of the layer's bounds lands in its superlayer at
//     position + transform(b - (bounds origin + anchorPoint x bounds size)),
// and a sublayer of a geometryFlipped layer has its y counted down from the top of the bounds.
// The perspective, when set, maps the bounds' contents and shadow (in bounds space) before
// the transform; point conversions ignore it.
//
// Threads: a tree belongs to the main thread; a copy of it (cloneTree) to the one thread it is
// handed to. Layers are shared_ptrs; a superlayer owns its sublayers, a sublayer knows its
// superlayer weakly.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create(std::string name = {});
    virtual ~Layer() = default;
    Layer& operator=(const Layer&) = delete;

    // ---- Tree ----
    // A new tree of this layer and everything under it, with the same values, contents and
    // tracks, and no superlayer: a snapshot another thread may draw while this tree changes.
    // The contents' pixels are shared through QImage's own counting.
    std::shared_ptr<Layer> cloneTree() const;
    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    // Appends `layer`, first taking it from any superlayer it had. Adding a layer to itself or
    // to one of its own sublayers is ignored.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();
    // The first direct sublayer of that name, or null.
    std::shared_ptr<Layer> sublayerNamed(const std::string& name) const;

    // ---- Geometry (points, y up) ----
    imaging::RectD bounds;
    imaging::PointD position;
    imaging::PointD anchorPoint{0.5, 0.5};
    Transform2D transform;
    std::optional<QTransform> perspective;
    double zPosition = 0.0;
    bool geometryFlipped = false;

    // ---- Appearance ----
    double opacity = 1.0;
    bool hidden = false;
    bool masksToBounds = false;
    QColor backgroundColor = Qt::transparent;
    QColor borderColor = Qt::black;
    double borderWidth = 0.0;
    double cornerRadius = 0.0;
    BlendMode blendMode = BlendMode::normal;
    QColor shadowColor = Qt::black;
    double shadowOpacity = 0.0;
    double shadowRadius = 3.0;
    imaging::PointD shadowOffset{0.0, -3.0};
    QImage contents;
    // When set, its picture stands for `contents`, made as the layer is first drawn.
    std::shared_ptr<const DeferredContents> deferredContents;
    ContentsGravity contentsGravity = ContentsGravity::resize;

    // What the layer shows: the deferred picture (made now if need be), else `contents`.
    const QImage& shownContents() const { return deferredContents ? deferredContents->image() : contents; }

    // The bounds point under the anchor.
    imaging::PointD anchorInBounds() const {
        return {bounds.x + anchorPoint.x * bounds.width, bounds.y + anchorPoint.y * bounds.height};
    }

    // ---- Point conversion, through transforms only ----
    // A point of this layer's bounds in `ancestor`'s bounds (null: the root's superlayer
    // space). `substitute`, when given, stands for this layer's own transform. A layer that is
    // not an ancestor gives the point in the root's superlayer space.
    imaging::PointD mapToAncestor(imaging::PointD point, const Layer* ancestor,
                                  const Transform2D* substitute = nullptr) const;
    imaging::PointD mapFromAncestor(imaging::PointD point, const Layer* ancestor,
                                    const Transform2D* substitute = nullptr) const;

    // ---- Keyframe tracks ----
    // Adds a track under `key`, replacing one of the same key (in its place).
    void addAnimation(const std::string& key, KeyframeAnimation animation);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const KeyframeAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }
    // Whether any track still changes at or after host time h (a view keeps painting until none).
    bool hasRunningAnimations(double h) const;

    // The animatable values at host time h.
    LayerState presentation(double h) const;

protected:
    explicit Layer(std::string name) : name_(std::move(name)) {}
    // A layer's own values; cloneTree empties its tree links.
    Layer(const Layer&) = default;
    // A new layer of this one's kind with its own values (each kind with values of its own
    // says so).
    virtual std::shared_ptr<Layer> cloneNode() const;

private:
    // A point of this layer's bounds in its superlayer's bounds.
    imaging::PointD toSuperlayer(imaging::PointD p, const Transform2D& t) const;
    imaging::PointD fromSuperlayer(imaging::PointD p, const Transform2D& t) const;

    std::string name_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    std::vector<std::pair<std::string, KeyframeAnimation>> animations_;
};

}  // namespace corvinelle::layers
