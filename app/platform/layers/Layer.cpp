/*
 * Keeps the layer tree linked in both directions, converts points along it and works out the
 * values a layer shows at a host time. The owning links run down through sublayers_ and the weak
 * ones up through superlayer_, so the methods that attach, detach or clone must change both
 * together. Point conversion climbs the weak links one layer at a time, while cloning recurses
 * down the owning ones. Tracks never write to the layer's own fields: presentation() lays their
 * values over a fresh LayerState.
 */
#include "app/platform/layers/Layer.h"

#include <algorithm>

namespace corvinelle::layers {

std::shared_ptr<Layer> Layer::create(std::string name) {
    return std::shared_ptr<Layer>(new Layer(std::move(name)));
}

std::shared_ptr<Layer> Layer::cloneNode() const { return std::shared_ptr<Layer>(new Layer(*this)); }

std::shared_ptr<Layer> Layer::cloneTree() const {
    // The node copy still lists the original's sublayers and superlayer, so both links are cleared
    // before the cloned children go in. The virtual call keeps each node's own kind.
    auto copy = cloneNode();
    copy->sublayers_.clear();
    copy->superlayer_.reset();
    copy->sublayers_.reserve(sublayers_.size());
    for (const auto& sub : sublayers_) {
        auto subCopy = sub->cloneTree();
        subCopy->superlayer_ = copy;
        copy->sublayers_.push_back(std::move(subCopy));
    }
    return copy;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    if (!layer) return;
    // Starts at this layer itself, so adding a layer to itself is refused too. The check comes
    // before the detach, so a refused call leaves the tree as it was.
    for (const Layer* up = this; up; up = up->superlayer_.lock().get())
        if (up == layer.get()) return;  // would make a cycle
    layer->removeFromSuperlayer();
    // Needs this layer to be held by a shared_ptr already, or the link would be empty; create()
    // sees to that.
    layer->superlayer_ = weak_from_this();
    sublayers_.push_back(layer);
}

void Layer::removeFromSuperlayer() {
    // The parent is locked before the link is cleared, because the link is the only way to its
    // list.
    const auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; }),
                   siblings.end());
}

std::shared_ptr<Layer> Layer::sublayerNamed(const std::string& name) const {
    for (const auto& l : sublayers_)
        if (l->name() == name) return l;
    return nullptr;
}

imaging::PointD Layer::toSuperlayer(imaging::PointD p, const Transform2D& t) const {
    const imaging::PointD a = anchorInBounds();
    // The anchor is taken off first so that the transform turns and scales about it; the anchor
    // point itself lands on position whenever the transform has no translation.
    const imaging::PointD moved = t.apply({p.x - a.x, p.y - a.y});
    imaging::PointD out{position.x + moved.x, position.y + moved.y};
    // Mirrors y within the parent's bounds: with y 0 and maxY 100, 30 becomes 70.
    if (const auto parent = superlayer_.lock(); parent && parent->geometryFlipped)
        out.y = parent->bounds.y + parent->bounds.maxY() - out.y;
    return out;
}

// Undoes toSuperlayer() step by step in reverse order, the flip first, which is its own inverse. A
// change to one needs the matching change in the other.
imaging::PointD Layer::fromSuperlayer(imaging::PointD p, const Transform2D& t) const {
    if (const auto parent = superlayer_.lock(); parent && parent->geometryFlipped)
        p.y = parent->bounds.y + parent->bounds.maxY() - p.y;
    const imaging::PointD a = anchorInBounds();
    const imaging::PointD local = t.unapply({p.x - position.x, p.y - position.y});
    return {local.x + a.x, local.y + a.y};
}

imaging::PointD Layer::mapToAncestor(imaging::PointD point, const Layer* ancestor, const Transform2D* substitute) const {
    const Layer* layer = this;
    // The substitute serves the first step only; each superlayer then uses its own transform.
    const Transform2D* t = substitute ? substitute : &transform;
    while (layer && layer != ancestor) {
        point = layer->toSuperlayer(point, *t);
        layer = layer->superlayer_.lock().get();
        if (layer) t = &layer->transform;
    }
    return point;
}

imaging::PointD Layer::mapFromAncestor(imaging::PointD point, const Layer* ancestor,
                                       const Transform2D* substitute) const {
    // The chain from this layer up to (not including) the ancestor, applied top down.
    std::vector<const Layer*> chain;
    for (const Layer* layer = this; layer && layer != ancestor; layer = layer->superlayer_.lock().get())
        chain.push_back(layer);
    // fromSuperlayer() takes a point in the direct parent's bounds, so the topmost layer must be
    // handled first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Transform2D& t = (*it == this && substitute) ? *substitute : (*it)->transform;
        point = (*it)->fromSuperlayer(point, t);
    }
    return point;
}

void Layer::addAnimation(const std::string& key, KeyframeAnimation animation) {
    for (auto& [k, a] : animations_)
        if (k == key) {
            // Keeping the slot matters, as presentation() applies tracks in list order.
            a = std::move(animation);
            return;
        }
    animations_.emplace_back(key, std::move(animation));
}

void Layer::removeAnimation(const std::string& key) {
    animations_.erase(
        std::remove_if(animations_.begin(), animations_.end(), [&](const auto& entry) { return entry.first == key; }),
        animations_.end());
}

void Layer::removeAllAnimations() { animations_.clear(); }

const KeyframeAnimation* Layer::animation(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return &a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) keys.push_back(entry.first);
    return keys;
}

bool Layer::hasRunningAnimations(double h) const {
    for (const auto& entry : animations_) {
        const KeyframeAnimation& a = entry.second;
        // A track that has yet to begin counts as running, and the fill mode plays no part: with
        // begin 10 and duration 2 this holds up to and including 12.
        if (h <= a.beginTime + a.duration) return true;
    }
    return false;
}

// Later tracks overwrite earlier ones for the same property, and a value of the wrong kind is
// ignored.
LayerState Layer::presentation(double h) const {
    LayerState s{opacity, zPosition, transform, shadowOpacity, shadowRadius, shadowOffset};
    for (const auto& entry : animations_) {
        const KeyframeAnimation& a = entry.second;
        const auto value = a.valueAt(h);
        if (!value) continue;
        const double* number = std::get_if<double>(&*value);
        switch (a.property) {
        case AnimatedProperty::opacity:
            if (number) s.opacity = *number;
            break;
        case AnimatedProperty::zPosition:
            if (number) s.zPosition = *number;
            break;
        case AnimatedProperty::transform:
            if (const auto* t = std::get_if<Transform2D>(&*value)) s.transform = *t;
            break;
        case AnimatedProperty::translationY:
            // Order counts here: a translationY track added after a transform track replaces just
            // its ty, while one added before it is lost under the whole transform.
            if (number) s.transform.ty = *number;
            break;
        case AnimatedProperty::shadowOpacity:
            if (number) s.shadowOpacity = *number;
            break;
        case AnimatedProperty::shadowRadius:
            if (number) s.shadowRadius = *number;
            break;
        case AnimatedProperty::shadowOffset:
            if (const auto* p = std::get_if<imaging::PointD>(&*value)) s.shadowOffset = *p;
            break;
        }
    }
    return s;
}

}  // namespace corvinelle::layers
