#pragma once

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"

#include <array>

namespace corvinelle::imaging {

// Each output component is the dot product of its row with the straight (unpremultiplied)
// input (r, g, b, a), plus its bias; the identity by default.
struct ColorMatrix {
    std::array<double, 4> r{1.0, 0.0, 0.0, 0.0};
    std::array<double, 4> g{0.0, 1.0, 0.0, 0.0};
    std::array<double, 4> b{0.0, 0.0, 1.0, 0.0};
    std::array<double, 4> a{0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> bias{0.0, 0.0, 0.0, 0.0};  // r, g, b, a
};

// The largest blur sigma and morphology radius, in pixels: beyond it the padding alone would
// outgrow any plate.
inline constexpr double kMaxFilterRadiusPixels = 2048.0;

// Applies `matrix` to the straight colour of each pixel, clamps into 0...1 and premultiplies
// again. Same grid and extent.
Image colorMatrix(Image image, const ColorMatrix& matrix);

// Grey by Rec. 709 luma (0.2126 R + 0.7152 G + 0.0722 B) in all three colour channels; alpha
// kept. Premultiplied values are weighted directly, which equals weighting the straight colour.
// Same grid and extent.
Image mono(Image image);

// How a Gaussian blur is computed. From sigma 6 the automatic path blurs a copy shrunk by a
// power of two and enlarges it again: within 3/255 of the exact result at a small part of its
// cost. Below sigma 6 both are exact.
enum class BlurPath { automatic, exact };

// Gaussian blur of the premultiplied values with transparent surroundings: the raster grows by
// ceil(3 sigma) on each side, the extent by 3 sigma. Only the pixels within 3 sigma of the
// non-transparent ones are computed. A sigma that is not above 0 (or NaN) returns the image as
// it is; one above kMaxFilterRadiusPixels throws std::invalid_argument.
Image gaussianBlur(Image image, double sigma, BlurPath path = BlurPath::automatic);
// The same on a mask (a constant colour masked by it blurs as the mask does, in a quarter of
// the channels), with the same geometry.
Mask gaussianBlur(Mask mask, double sigma, BlurPath path = BlurPath::automatic);
// gaussianBlur(Mask::fromAlpha(image) times `scale`, sigma) without the mask on the way: the
// same grid and extent, the same values to float rounding. `scale` is held to 0...1.
Mask blurredAlpha(const Image& image, double scale, double sigma);

// The soft glow (or shadow) of a shape: the shape's alpha blurred by `sigma` with transparent
// surroundings, painted in the straight colour `color`, whose alpha scales it. The shape's own
// colour does not matter. Wide glows (sigma from 3) are blurred at half resolution, within a
// level or two of the full blur. The raster grows by ceil(3 sigma) on each side, the extent by 3 sigma;
// a sigma that is not above 0 (or NaN) gives the unblurred alpha in the colour. Sigma above
// kMaxFilterRadiusPixels throws std::invalid_argument.
Image glow(const Image& shape, const Rgba& color, double sigma);

// Minimum / maximum over the disc of every offset with dx² + dy² <= radius², outside the mask
// counting as 0: erosion eats in from the raster's edge as well (a radius that reaches the
// outside from every pixel leaves zeros without filtering); dilation grows the raster by
// ceil(radius) and the extent by radius. A radius below 1 (or NaN) changes nothing; one above
// kMaxFilterRadiusPixels throws std::invalid_argument.
Mask erodeDisc(Mask mask, double radius);
Mask dilateDisc(Mask mask, double radius);
// The same on the part `within` of a mask (held to its grid): the mask's pixels around that
// part are read, 0 beyond the mask's raster, and the result covers the part alone, with the
// part as extent. Reading the neighbours spares a caller the margin a cut would need.
Mask erodeDiscWithin(const Mask& mask, PixelRect within, double radius);
Mask dilateDiscWithin(const Mask& mask, PixelRect within, double radius);

// gaussianBlur() kept on the input's own grid and extent: zeros around it blur in and what the
// blur would spread beyond the grid is dropped. Same sigma rules and paths for a mask; an image
// is blurred exactly below sigma 4 and shrunk from there, within a few levels of exact.
Mask gaussianBlurWithin(const Mask& mask, double sigma);
Image gaussianBlurWithin(const Image& image, double sigma);

// The mask moved by (dx, dy) pixels, y up, sampled bilinearly on the same grid and extent:
// zeros move in and what leaves the grid is dropped. A non-finite offset leaves nothing.
Mask shifted(const Mask& mask, double dx, double dy);

}  // namespace corvinelle::imaging
