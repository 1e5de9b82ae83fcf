#include "app/platform/layers/Rasteriser.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/Transform.h"
#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/GradientLayer.h"

#include <QPainterPath>
#include <opencv2/core.hpp>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::layers {

namespace {

constexpr double kSigmaStepPixels = 0.5;
// Contents shown below this share of their pixels are drawn from a smaller level.
constexpr double kLevelThreshold = 0.5;
constexpr double kWholePixelTolerance = 1e-6;
constexpr double kMaxShadowGain = 2.0;
// A blur this wide on the target hides any difference between warping at full and at half
// resolution.
constexpr double kHalfResolutionBlurPixels = 4.0;
constexpr int kMaxReduction = 4;  // and twice that blur at a quarter

bool finiteRect(const imaging::RectD& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool drawable(const Layer& layer, const LayerState& state) {
    return !layer.hidden && state.opacity > 0.0 && finiteRect(layer.bounds) && std::isfinite(layer.position.x) &&
           std::isfinite(layer.position.y) && std::isfinite(layer.anchorPoint.x) && std::isfinite(layer.anchorPoint.y) &&
           state.transform.isFinite() && std::isfinite(state.zPosition);
}

QRectF boundsRect(const Layer& layer) {
    const auto& b = layer.bounds;
    return {b.x, b.y, b.width, b.height};
}

// Bounds space to the superlayer's space: anchor to the origin, scale, turn, move, position.
QTransform localTransform(const Layer& layer, const Transform2D& t) {
    const imaging::PointD a = layer.anchorInBounds();
    const double c = std::cos(t.rotation), s = std::sin(t.rotation);
    const QTransform rs(c * t.scaleX, s * t.scaleX, -s * t.scaleY, c * t.scaleY, t.tx, t.ty);
    return QTransform::fromTranslate(-a.x, -a.y) * rs * QTransform::fromTranslate(layer.position.x, layer.position.y);
}

// A flipped layer counts its sublayers' y down from the top of its bounds.
QTransform sublayerFlip(const Layer& layer) {
    if (!layer.geometryFlipped) return {};
    return QTransform(1, 0, 0, -1, 0, layer.bounds.y + layer.bounds.maxY());
}

// Turns the bounds upside down about their middle: undoes an odd number of flipped layers
// above, for contents.
QTransform uprightFlip(const Layer& layer) {
    return QTransform(1, 0, 0, -1, 0, layer.bounds.y + layer.bounds.maxY());
}

QPainterPath outline(const Layer& layer) {
    QPainterPath path;
    if (layer.cornerRadius > 0.0) path.addRoundedRect(boundsRect(layer), layer.cornerRadius, layer.cornerRadius);
    else path.addRect(boundsRect(layer));
    return path;
}

// Where contents land in bounds space and which part of them, by gravity.
struct ContentsPlacement {
    QRectF target;  // bounds space
    QRectF source;  // image pixels
};

ContentsPlacement placement(const Layer& layer, const QSizeF& imageSize) {
    const QRectF b = boundsRect(layer);
    QRectF source(QPointF(0, 0), imageSize);
    if (layer.contentsGravity == ContentsGravity::resizeAspectFill && imageSize.width() > 0 && imageSize.height() > 0) {
        const double scale = std::max(b.width() / imageSize.width(), b.height() / imageSize.height());
        const QSizeF shown(b.width() / scale, b.height() / scale);
        source = QRectF(QPointF((imageSize.width() - shown.width()) / 2, (imageSize.height() - shown.height()) / 2), shown);
    }
    return {b, source};
}

// Maps image pixels (y down) onto the target rectangle of bounds space (y up): the image's top
// row lands at the top of the target.
QTransform imageToBounds(const ContentsPlacement& p) {
    const double sx = p.target.width() / p.source.width(), sy = p.target.height() / p.source.height();
    return QTransform(sx, 0, 0, -sy, p.target.left() - p.source.left() * sx, p.target.bottom() + p.source.top() * sy);
}

// The radial gradient of a gradient layer over its bounds.
void paintGradient(QPainter& painter, const GradientLayer& layer) {
    if (layer.colors.empty()) return;
    const imaging::RectD& b = layer.bounds;
    const double cx = b.x + layer.startPoint.x * b.width, cy = b.y + layer.startPoint.y * b.height;
    const double rx = std::fabs(layer.endPoint.x - layer.startPoint.x) * b.width;
    const double ry = std::fabs(layer.endPoint.y - layer.startPoint.y) * b.height;
    if (!(rx > 0.0) || !(ry > 0.0)) {
        painter.fillRect(boundsRect(layer), layer.colors.back());
        return;
    }
    // A unit circle stretched to the ellipse.
    QRadialGradient gradient(QPointF(0, 0), 1.0);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);  // premultiplied
    const std::size_t n = layer.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double at = i < layer.locations.size() ? layer.locations[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
        gradient.setColorAt(std::clamp(at, 0.0, 1.0), layer.colors[i]);
    }
    QBrush brush(gradient);
    brush.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(cx, cy));
    painter.fillRect(boundsRect(layer), brush);
}

// The whole device pixels an image of `size` covers when `m` only scales it (upright, not
// mirrored) and moves it, with every edge on the pixel grid; none otherwise.
std::optional<QRect> pixelRect(const QTransform& m, const QSize& size) {
    if (m.type() > QTransform::TxScale || !(m.m11() > 0.0) || !(m.m22() > 0.0)) return std::nullopt;
    const double edges[] = {m.dx(), m.dy(), m.dx() + m.m11() * size.width(), m.dy() + m.m22() * size.height()};
    for (const double e : edges)
        if (!(std::fabs(e - std::round(e)) < kWholePixelTolerance)) return std::nullopt;
    const int x = int(std::lround(edges[0])), y = int(std::lround(edges[1]));
    const QRect r(x, y, int(std::lround(edges[2])) - x, int(std::lround(edges[3])) - y);
    if (r.isEmpty()) return std::nullopt;
    return r;
}

QPainter::CompositionMode compositionFor(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::screen: return QPainter::CompositionMode_Screen;
    case BlendMode::plus: return QPainter::CompositionMode_Plus;
    }
    return QPainter::CompositionMode_SourceOver;
}

}  // namespace

struct Rasteriser::Frame {
    QPainter& painter;
    double hostTime;
    double dpr;      // device pixels per point, for sprite resolution
    QImage* target;  // the painter's device when it is a bitmap, for the direct screen path
    // The device's pixel ratio scaling that QPainter adds below the world transform (only for
    // ratios above 1): pixel decisions (levels, the grid of the direct path) need it.
    QTransform implicitScale;
};

void Rasteriser::render(const Layer& root, QPainter& painter, imaging::SizeD view, double hostTime) {
    cache_.startFrame();
    QImage* target = painter.device() && painter.device()->devType() == QInternal::Image
                         ? static_cast<QImage*>(painter.device())
                         : nullptr;
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double implicit = deviceRatio > 1.0 ? deviceRatio : 1.0;
    const double dpr = implicit * deviceScale(painter.worldTransform());
    Frame frame{painter, hostTime, dpr, target, QTransform::fromScale(implicit, implicit)};
    painter.save();
    // y up in the view: the one flip.
    const QTransform viewToDevice = QTransform(1, 0, 0, -1, 0, view.height) * painter.worldTransform();
    drawLayer(root, viewToDevice, 1.0, false, frame);
    painter.restore();
}

QImage Rasteriser::renderToImage(const Layer& root, imaging::SizeD points, double dpr, double hostTime) {
    const int w = std::max(0, int(std::ceil(points.width * dpr - 1e-9)));
    const int h = std::max(0, int(std::ceil(points.height * dpr - 1e-9)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    {
        // Scaled here rather than through the image's ratio, which QPainter applies only
        // above 1.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(dpr, dpr);
        render(root, painter, points, hostTime);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

double Rasteriser::deviceScale(const QTransform& m) {
    return std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
}

int Rasteriser::levelForScale(double scale, QSize contents) {
    if (!(scale < kLevelThreshold) || contents.width() < 4 || contents.height() < 4) return 0;
    // Halve once per level while the contents would still be drawn below half size.
    return scale < kLevelThreshold * kLevelThreshold ? 2 : 1;
}

QImage Rasteriser::reducedLevel(const QImage& contents, int level) {
    QImage smaller = contents;
    for (int i = 0; i < level; ++i)
        smaller = smaller.scaled(std::max(1, smaller.width() / 2), std::max(1, smaller.height() / 2),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return smaller;
}

const QImage* Rasteriser::levelFor(const QImage& contents, double scale) {
    const int level = levelForScale(scale, contents.size());
    if (level == 0) return &contents;
    const std::string key = "level:" + std::to_string(contents.cacheKey()) + ":" + std::to_string(level);
    if (const QImage* hit = cache_.find(key)) return hit;
    cache_.insert(key, reducedLevel(contents, level));
    const QImage* made = cache_.find(key);
    return made ? made : &contents;  // a level larger than the whole cache is not kept
}

void Rasteriser::drawShadow(const Layer& layer, const LayerState& state, const QTransform& toDevice, double opacity,
                            Frame& frame) {
    const QImage& contents = layer.shownContents();
    const double shown = opacity * state.shadowOpacity * layer.shadowColor.alphaF();
    // Without contents or a background there is no silhouette to cast: blurring an empty one
    // at the size of a whole view cost tens of milliseconds for nothing.
    const bool silhouette = !contents.isNull() || layer.backgroundColor.alpha() > 0;
    if (!silhouette || !(shown > 0.0) || !std::isfinite(state.shadowRadius) || !std::isfinite(state.shadowOffset.x) ||
        !std::isfinite(state.shadowOffset.y))
        return;
    const QRectF b = boundsRect(layer);
    const double dpr = frame.dpr;
    const double deviceSigma =
        std::round(std::max(0.0, state.shadowRadius) / 2.0 * dpr / kSigmaStepPixels) * kSigmaStepPixels;
    // A wide blur hides the resolution it was made at: its sprite is made at a half or a quarter
    // of the device's, while it still spans kHalfResolutionBlurPixels of its own pixels, and
    // enlarged as it is drawn. A quarter or a sixteenth of the work on the frame that shows it.
    int reduction = 1;
    while (reduction < kMaxReduction && deviceSigma >= kHalfResolutionBlurPixels * 2 * reduction) reduction *= 2;
    const double sigma = deviceSigma / reduction;  // in the sprite's pixels
    const int w = int(std::ceil(b.width() * dpr / reduction)), h = int(std::ceil(b.height() * dpr / reduction));
    if (w <= 0 || h <= 0) return;
    const QColor colour = layer.shadowColor;
    // Contents naming their shape share one sprite over a fade: it is drawn with the fade's
    // gain over the fade it was made at, and made again rather than brightened more than
    // kMaxShadowGain (its bytes would band) or past full opacity.
    const QString shape = layer.backgroundColor.alpha() == 0 ? contents.text(kShadowShapeText) : QString();
    double fade = 1.0;
    if (!shape.isEmpty()) {
        fade = contents.text(kShadowFadeText).toDouble();
        if (!(fade > 0.0) || !std::isfinite(fade)) return;  // faded away: nothing to cast
    }
    const std::string source =
        shape.isEmpty() ? std::to_string(contents.isNull() ? 0 : contents.cacheKey()) : "shape|" + shape.toStdString();
    const std::string key = "shadow:" + source + ":" + std::to_string(w) + "x" + std::to_string(h) + "/" +
                            std::to_string(reduction) + ":" + std::to_string(sigma) + ":" +
                            std::to_string(int(layer.contentsGravity)) + ":" + std::to_string(layer.cornerRadius) + ":" +
                            std::to_string(colour.rgb()) + ":" + std::to_string(layer.backgroundColor.alpha());
    const QImage* sprite = cache_.find(key);
    double gain = 1.0;
    if (sprite && !shape.isEmpty()) {
        gain = fade / sprite->text(kShadowFadeText).toDouble();
        if (!(gain <= kMaxShadowGain) || shown * gain > 1.0) {
            sprite = nullptr;
            gain = 1.0;
        }
    }
    int pad = int(std::ceil(3.0 * sigma));
    if (!sprite) {
        // The silhouette at device resolution, y down like any bitmap.
        QImage silhouette(w, h, QImage::Format_ARGB32_Premultiplied);
        if (silhouette.isNull()) return;
        silhouette.fill(Qt::transparent);
        {
            QPainter p(&silhouette);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(double(w) / b.width(), double(h) / b.height());
            p.translate(-b.left(), b.bottom());
            p.scale(1, -1);  // bounds space (y up)
            if (layer.backgroundColor.alpha() > 0) p.fillPath(outline(layer), layer.backgroundColor);
            if (!contents.isNull()) {
                const ContentsPlacement place = placement(layer, contents.size());
                p.save();
                p.setClipRect(place.target);
                p.setTransform(imageToBounds(place), true);
                p.drawImage(QPointF(0, 0), contents);
                p.restore();
            }
        }
        imaging::Mask mask = imaging::Mask::fromAlpha(imaging::Image::fromQImage(silhouette));
        mask = imaging::gaussianBlur(std::move(mask), sigma);
        pad = (mask.width() - w) / 2;
        QImage blurred(mask.width(), mask.height(), QImage::Format_ARGB32_Premultiplied);
        if (blurred.isNull()) return;
        // Coverage to bytes (rounded, clamped), then each byte to its premultiplied pixel.
        cv::Mat coverage;
        mask.mat().convertTo(coverage, CV_8U, 255.0);
        std::array<QRgb, 256> pixelFor{};
        const double r = colour.redF(), g = colour.greenF(), bl = colour.blueF();
        for (int a = 0; a < 256; ++a)
            pixelFor[a] = qRgba(int(std::lround(r * a)), int(std::lround(g * a)), int(std::lround(bl * a)), a);
        for (int y = 0; y < coverage.rows; ++y) {
            const uchar* a = coverage.ptr<uchar>(y);
            QRgb* out = reinterpret_cast<QRgb*>(blurred.scanLine(y));
            for (int x = 0; x < coverage.cols; ++x) out[x] = pixelFor[a[x]];
        }
        if (!shape.isEmpty()) blurred.setText(kShadowFadeText, QString::number(fade, 'g', 17));
        cache_.insert(key, std::move(blurred));
        sprite = cache_.find(key);
        if (!sprite) return;  // larger than the whole cache
    } else {
        pad = (sprite->width() - w) / 2;
    }
    // The sprite covers the bounds grown by its padding, in bounds space (y up).
    const double padX = pad * b.width() / w, padY = pad * b.height() / h;
    const QRectF area = b.adjusted(-padX, -padY, padX, padY);
    const ContentsPlacement place{area, QRectF(0, 0, sprite->width(), sprite->height())};
    frame.painter.save();
    frame.painter.setOpacity(std::min(1.0, shown * gain));
    const QTransform spriteToDevice = imageToBounds(place) * toDevice;
    // Warped even under a plain affine map: the sprite is small and enlarged with the layer's
    // turn, which QPainter samples on its generic path, over 20 ms for a view-sized shadow.
    if (!drawWarped(*sprite, spriteToDevice * frame.implicitScale, frame, sigma)) {
        frame.painter.setTransform(spriteToDevice);
        frame.painter.drawImage(QPointF(0, 0), *sprite);
    }
    frame.painter.restore();
}

bool Rasteriser::drawProjective(const QImage& image, const QTransform& imageToPixels, Frame& frame,
                                double blurPixels) {
    if (imageToPixels.isAffine()) return false;
    return drawWarped(image, imageToPixels, frame, blurPixels);
}

bool Rasteriser::drawWarped(const QImage& image, const QTransform& imageToPixels, Frame& frame, double blurPixels) {
    const std::optional<Warped> warped = warpedOnTarget(image, imageToPixels, frame, blurPixels);
    if (!warped) return false;
    if (warped->pixels.isNull()) return true;
    QPainter& painter = frame.painter;
    // Blended here when QPainter would do no more than a faded source-over: it splits the blit
    // into tasks for Qt's thread pool and waits for them, and waking those threads costs more
    // than the blend.
    if (frame.target->format() == QImage::Format_ARGB32_Premultiplied &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver && !painter.hasClipping()) {
        const int opacity = int(std::lround(std::clamp(painter.opacity(), 0.0, 1.0) * 255.0));
        imaging::overOnto(*frame.target, warped->pixels, warped->topLeft.x(), warped->topLeft.y(), uchar(opacity));
        return true;
    }
    painter.save();
    painter.setTransform(frame.implicitScale.inverted());
    painter.drawImage(warped->topLeft, warped->pixels);
    painter.restore();
    return true;
}

std::optional<Rasteriser::Warped> Rasteriser::warpedOnTarget(const QImage& image, const QTransform& imageToPixels,
                                                             const Frame& frame, double blurPixels,
                                                             std::vector<QRgb>* into) {
    if (!frame.target || image.format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
    const QSizeF size = image.size();
    double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
    // The least stretch of the map at any corner: how wide the image's blur is on the target.
    double leastStretch = std::numeric_limits<double>::infinity();
    for (const QPointF corner : {QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                                 QPointF(0, size.height())}) {
        // A corner behind the eye has no place on the target; QPainter clips such a map.
        const double w = imageToPixels.m13() * corner.x() + imageToPixels.m23() * corner.y() + imageToPixels.m33();
        if (!(w > 1e-9)) return std::nullopt;
        const QPointF p = imageToPixels.map(corner);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
        left = std::min(left, p.x()), right = std::max(right, p.x());
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
        if (blurPixels > 0.0) {
            // The smaller singular value of the map's derivative there.
            const double m11 = imageToPixels.m11(), m12 = imageToPixels.m12(), m21 = imageToPixels.m21(),
                         m22 = imageToPixels.m22(), m13 = imageToPixels.m13(), m23 = imageToPixels.m23();
            const double ux = (m11 - p.x() * m13) / w, uy = (m12 - p.y() * m13) / w;
            const double vx = (m21 - p.x() * m23) / w, vy = (m22 - p.y() * m23) / w;
            const double sum = ux * ux + uy * uy + vx * vx + vy * vy, det = ux * vy - uy * vx;
            const double spread = std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det));
            leastStretch = std::min(leastStretch, std::sqrt(std::max(0.0, (sum - spread) / 2.0)));
        }
    }
    // The soft edge of the bilinear warp reaches a pixel past the quadrilateral.
    const QRect box = QRect(QPoint(int(std::floor(left)) - 1, int(std::floor(top)) - 1),
                            QPoint(int(std::ceil(right)), int(std::ceil(bottom))))
                          .intersected(frame.target->rect());
    if (box.isEmpty()) return Warped{};

    // The warp works in the y-up plane: flip the picture and the target about their heights.
    const double h = size.height(), targetH = frame.target->height();
    const cv::Matx33d fromPicture(1, 0, 0, 0, -1, h, 0, 0, 1);
    const cv::Matx33d toTarget(1, 0, 0, 0, -1, targetH, 0, 0, 1);
    const cv::Matx33d qt(imageToPixels.m11(), imageToPixels.m21(), imageToPixels.m31(), imageToPixels.m12(),
                         imageToPixels.m22(), imageToPixels.m32(), imageToPixels.m13(), imageToPixels.m23(),
                         imageToPixels.m33());
    const cv::Matx33d m = toTarget * qt * fromPicture;
    const imaging::Projective map{m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
    const imaging::PixelRect grid{box.x(), int(targetH) - box.y() - box.height(), box.width(), box.height()};

    // The warped pixels go into a buffer kept between draws, to be blended onto the target unscaled.
    auto buffer = [](std::vector<QRgb>& pixels, int width, int height) {
        const std::size_t count = std::size_t(width) * std::size_t(height);
        if (pixels.size() < count) pixels.resize(count);
        return QImage(reinterpret_cast<uchar*>(pixels.data()), width, height, width * 4,
                      QImage::Format_ARGB32_Premultiplied);
    };
    const imaging::Image source = imaging::Image::fromQImage(image);
    QImage warped;
    QPoint topLeft = box.topLeft();
    // A blur wide enough on the target is warped at half or a quarter of the resolution and
    // doubled back, from the reduced pixels covering the box (the grid lies on the target, so it
    // is not negative) and an even corner.
    int factor = 1;
    while (factor < kMaxReduction && blurPixels * leastStretch >= kHalfResolutionBlurPixels * factor) factor *= 2;
    if (factor > 1) {
        const int x0 = grid.x / factor, y0 = grid.y / factor;
        const imaging::PixelRect reduced{x0, y0, (grid.maxX() + factor - 1) / factor - x0,
                                         (grid.maxY() + factor - 1) / factor - y0};
        const double f = factor;
        const imaging::Projective reducedMap{map[0] / f, map[1] / f, map[2] / f, map[3] / f, map[4] / f,
                                             map[5] / f, map[6],     map[7],     map[8]};
        QImage small = buffer(reducedBuffers_[0], reduced.width, reduced.height);
        if (!imaging::perspectiveWarpInto(source, reducedMap, reduced, small)) return std::nullopt;
        for (int step = 1, scale = 2; scale <= factor; ++step, scale *= 2) {
            QImage larger = buffer(scale == factor ? warpBuffer_ : reducedBuffers_[step % 2], scale * reduced.width,
                                   scale * reduced.height);
            if (!imaging::doubledInto(small, larger)) return std::nullopt;
            small = larger;
        }
        warped = small;
        topLeft = QPoint(factor * reduced.x, int(targetH) - factor * reduced.maxY());
    } else {
        warped = buffer(into ? *into : warpBuffer_, box.width(), box.height());
        if (!imaging::perspectiveWarpInto(source, map, grid, warped)) return std::nullopt;
    }
    return Warped{warped, topLeft};
}

const QImage* Rasteriser::tinted(const QImage& contents, int r, int g, int b) {
    const std::string key = "tint:" + std::to_string(contents.cacheKey()) + ":" + std::to_string(r) + "," +
                            std::to_string(g) + "," + std::to_string(b);
    if (const QImage* hit = cache_.find(key)) return hit;
    QImage out = contents.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return nullptr;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            px[x] = qRgba(qRed(px[x]) * r / 255, qGreen(px[x]) * g / 255, qBlue(px[x]) * b / 255, qAlpha(px[x]));
    }
    cache_.insert(key, std::move(out));
    return cache_.find(key);
}

void Rasteriser::drawParticles(const EmitterLayer& emitter, const QTransform& toDevice, double opacity, Frame& frame) {
    QPainter& painter = frame.painter;
    // Without a clip, a particle is warped onto the pixels it covers and added there, tinted and
    // faded in the same pass: QPainter would turn and scale the sprite pixel by pixel on its
    // generic path, from a tinted copy per colour, several times slower for a burst of glows.
    const bool direct = frame.target && frame.target->format() == QImage::Format_ARGB32_Premultiplied &&
                        !painter.hasClipping();
    const std::vector<Particle> particles = emitter.particlesAt(frame.hostTime);
    auto sizedAndTurned = [](const Particle& p) {
        return QTransform::fromTranslate(-p.cell->contents.width() / 2.0, -p.cell->contents.height() / 2.0) *
               QTransform::fromScale(p.scale, p.scale) * QTransform().rotateRadians(p.rotation) *
               QTransform::fromTranslate(p.position.x, p.position.y);
    };
    // Which particles QPainter draws: all of them without the direct path, else those the warp
    // cannot take.
    std::vector<bool> painted(particles.size(), !direct);
    if (direct) {
        // A burst is many small sprites: each is warped as one task of the pool into a buffer of
        // its own, and the light is then added band by band of rows. Added light only saturates,
        // so the order the particles meet in does not change a pixel.
        struct Piece {
            std::optional<Warped> warped;
            std::array<uchar, 4> weights{};
        };
        std::vector<Piece> pieces(particles.size());
        // As many buffers as the burst now has particles: none are kept once it has faded.
        particleBuffers_.resize(particles.size());
        imaging::KernelRunner::forEach(int(particles.size()), [&](int i) {
            const Particle& p = particles[std::size_t(i)];
            if (p.cell->contents.isNull()) return;
            Piece& piece = pieces[std::size_t(i)];
            piece.warped = warpedOnTarget(p.cell->contents, sizedAndTurned(p) * toDevice * frame.implicitScale, frame,
                                          0.0, &particleBuffers_[std::size_t(i)]);
            const double fade = std::clamp(opacity * p.alpha, 0.0, 1.0);
            auto weight = [fade](double tint) { return uchar(std::lround(255.0 * fade * std::clamp(tint, 0.0, 1.0))); };
            piece.weights = {weight(p.blue), weight(p.green), weight(p.red), weight(1.0)};
        });
        int top = frame.target->height(), bottom = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto& w = pieces[i].warped;
            if (!particles[i].cell->contents.isNull() && !w) painted[i] = true;
            if (!w || w->pixels.isNull()) continue;
            top = std::min(top, std::max(0, w->topLeft.y()));
            bottom = std::max(bottom, std::min(frame.target->height(), w->topLeft.y() + w->pixels.height()));
        }
        QImage& target = *frame.target;
        if (top < bottom) {
            uchar* bits = target.bits();
            const qsizetype stride = target.bytesPerLine();
            imaging::KernelRunner::forRows(bottom - top, [&](int r0, int r1) {
                for (const Piece& piece : pieces) {
                    if (!piece.warped || piece.warped->pixels.isNull()) continue;
                    const QImage& src = piece.warped->pixels;
                    const QPoint at = piece.warped->topLeft;
                    const int x0 = std::max(0, at.x()), x1 = std::min(target.width(), at.x() + src.width());
                    const int y0 = std::max(top + r0, at.y()), y1 = std::min(top + r1, at.y() + src.height());
                    for (int y = y0; y < y1; ++y)
                        imaging::addWeightedRow(bits + y * stride + 4 * x0, src.constScanLine(y - at.y()) + 4 * (x0 - at.x()),
                                                x1 - x0, piece.weights);
                }
            });
        }
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Plus);  // additive
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Particle& p = particles[i];
        if (!painted[i] || p.cell->contents.isNull()) continue;
        const QImage* image = tinted(p.cell->contents, int(std::lround(p.red * 255)), int(std::lround(p.green * 255)),
                                     int(std::lround(p.blue * 255)));
        if (!image) continue;
        painter.setTransform(sizedAndTurned(p) * toDevice);
        painter.setOpacity(opacity * p.alpha);
        painter.drawImage(QPointF(0, 0), *image);
    }
    painter.restore();
}

void Rasteriser::drawLayer(const Layer& layer, const QTransform& superlayerToDevice, double superOpacity,
                           bool flippedAbove, Frame& frame) {
    const LayerState state = layer.presentation(frame.hostTime);
    if (!drawable(layer, state)) return;
    const double opacity = superOpacity * std::min(1.0, state.opacity);
    const QTransform local = localTransform(layer, state.transform);
    const QTransform toDevice = local * superlayerToDevice;
    const QTransform contentsToDevice = layer.perspective ? *layer.perspective * toDevice : toDevice;
    QPainter& painter = frame.painter;

    if (!layer.masksToBounds && state.shadowOpacity > 0.0) {
        const QTransform shadowToDevice =
            (layer.perspective ? *layer.perspective : QTransform()) * local *
            QTransform::fromTranslate(state.shadowOffset.x, state.shadowOffset.y) * superlayerToDevice;
        drawShadow(layer, state, (flippedAbove ? uprightFlip(layer) : QTransform()) * shadowToDevice, opacity, frame);
    }

    painter.save();
    painter.setOpacity(opacity);
    painter.setCompositionMode(compositionFor(layer.blendMode));
    painter.setTransform(contentsToDevice);
    // Square corners clip and fill as rectangles: QPainter keeps a rectangle clip exact and
    // cheap, where any path clip costs a coverage mask per span.
    const bool square = !(layer.cornerRadius > 0.0);
    if (layer.masksToBounds) {
        if (square) painter.setClipRect(boundsRect(layer), Qt::IntersectClip);
        else painter.setClipPath(outline(layer), Qt::IntersectClip);
    }
    if (layer.backgroundColor.alpha() > 0) {
        if (square) painter.fillRect(boundsRect(layer), layer.backgroundColor);
        else painter.fillPath(outline(layer), layer.backgroundColor);
    }
    if (const auto* gradient = dynamic_cast<const GradientLayer*>(&layer)) paintGradient(painter, *gradient);
    const QImage& contents = layer.shownContents();
    if (!contents.isNull() && !layer.bounds.isEmpty()) {
        const ContentsPlacement place = placement(layer, contents.size());
        // Contents stay upright however many flipped layers lie above.
        const QTransform imageToDevice =
            imageToBounds(place) * (flippedAbove ? uprightFlip(layer) : QTransform()) * contentsToDevice;
        const QTransform imageToPixels = imageToDevice * frame.implicitScale;
        const bool direct = frame.target && layer.blendMode == BlendMode::screen && opacity >= 1.0 &&
                            !layer.masksToBounds && place.source == QRectF(QPointF(0, 0), contents.size()) &&
                            !painter.hasClipping();
        const std::optional<QRect> onGrid = direct ? pixelRect(imageToPixels, contents.size()) : std::nullopt;
        if (onGrid) {
            // The raster engine writes straight into the bitmap, so the blend can change its
            // pixels in place between two drawing calls. Overlays are usually new every frame,
            // so a scaled copy is made for the frame rather than kept.
            QImage shown = contents.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (shown.size() != onGrid->size())
                shown = shown.scaled(onGrid->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            imaging::screenOnto(*frame.target, shown, onGrid->x(), onGrid->y());
        } else {
            const double scale = deviceScale(imageToPixels);
            const QImage* image = levelFor(contents, scale);
            const double level = double(image->width()) / contents.width();
            // The source rectangle maps exactly onto the target, so no clip is needed.
            const QTransform levelToDevice = QTransform::fromScale(1.0 / level, 1.0 / level) * imageToDevice;
            const bool whole = place.source == QRectF(QPointF(0, 0), contents.size());
            // QPainter samples through a perspective pixel by pixel on its generic path, several
            // times slower than the warp.
            if (!whole || !drawProjective(*image, levelToDevice * frame.implicitScale, frame)) {
                painter.save();
                painter.setTransform(levelToDevice);
                const QRectF source(place.source.left() * level, place.source.top() * level,
                                    place.source.width() * level, place.source.height() * level);
                painter.drawImage(source.topLeft(), *image, source);
                painter.restore();
            }
        }
    }
    if (layer.borderWidth > 0.0 && layer.borderColor.alpha() > 0) {
        const double inset = layer.borderWidth / 2.0;
        const QRectF r = boundsRect(layer).adjusted(inset, inset, -inset, -inset);
        const double radius = std::max(0.0, layer.cornerRadius - inset);
        QPainterPath ring;
        ring.addRoundedRect(r, radius, radius);
        // Mitred, so square corners cover the contents' corners (a bevel leaves them showing).
        QPen pen(layer.borderColor, layer.borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.strokePath(ring, pen);
    }

    const QTransform sublayerToDevice = sublayerFlip(layer) * toDevice;
    if (const auto* emitter = dynamic_cast<const EmitterLayer*>(&layer)) drawParticles(*emitter, sublayerToDevice, opacity, frame);

    // Sublayers by shown z, ties in the order added.
    std::vector<std::pair<double, const Layer*>> order;
    for (const auto& sub : layer.sublayers()) order.emplace_back(sub->presentation(frame.hostTime).zPosition, sub.get());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& [z, sub] : order) drawLayer(*sub, sublayerToDevice, opacity, flippedAbove != layer.geometryFlipped, frame);
    painter.restore();
}

}  // namespace corvinelle::layers
