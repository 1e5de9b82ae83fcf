/*
 * Builds gradient layers with plain new, since make_shared cannot reach the protected
 * constructors, and lets cloneTree() keep the gradient values.
 */
#include "app/platform/layers/GradientLayer.h"

namespace corvinelle::layers {

std::shared_ptr<GradientLayer> GradientLayer::create(std::string name) {
    return std::shared_ptr<GradientLayer>(new GradientLayer(std::move(name)));
}

std::shared_ptr<Layer> GradientLayer::cloneNode() const {
    return std::shared_ptr<GradientLayer>(new GradientLayer(*this));
}

}  // namespace corvinelle::layers
