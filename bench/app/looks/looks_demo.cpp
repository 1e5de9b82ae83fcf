// Writes PNGs of the plate looks on a synthetic photo and of the title slide, for looking at:
//   bench_looks_demo [output folder]      (default: looks-demo beside the program, in the build tree)
// Each border style, width and opacity is written as the bare plate (clear corners) and laid
// over mid-grey, where the rounded corners and the ring's translucency show; so are each torn
// edge, each curl polarity, each drop shadow, and the whole plate chain (border, torn edge,
// curl, shadow). Each title is its plate, text and decoration stacked as the preview shows
// them, plus its library thumbnail. The lens looks are drawn on the photo at 1920 x 1080 as the
// export lays them (flare, vignette, light leak) and at 960 x 540 as the preview's bitmaps over
// the photo; the entry glow and the tilt on the bare plate; each bokeh kind through the clip, the
// sweep in its four directions, sparkle bursts by age and origin, the whole pipeline, and a
// contact sheet of the preview's sparkle emitter after a burst.
#include "app/looks/BokehCircles.h"
#include "app/looks/EntryGlow.h"
#include "app/looks/LensFlare.h"
#include "app/looks/LensPipeline.h"
#include "app/looks/LightLeak.h"
#include "app/looks/MagicalSparkleEmitter.h"
#include "app/looks/MagicalSparkles.h"
#include "app/looks/TiltProjection.h"
#include "app/looks/PhotoPlateCurl.h"
#include "app/looks/PhotoPlateEdge.h"
#include "app/looks/PhotoPlateTornEdge.h"
#include "app/looks/TitleSlideImages.h"
#include "app/looks/TitleSlideThumb.h"
#include "app/looks/Vignette.h"
#include "app/platform/imaging/Transform.h"
#include "app/platform/layers/HostClock.h"
#include "app/platform/layers/Rasteriser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>

#include <cstdio>
#include <optional>
#include <vector>
#include <utility>

namespace {

namespace Edge = corvinelle::looks::PhotoPlateEdge;

// The photo is 3:2, while the lens looks use 16:9 frames, so those functions stretch it to fit.
constexpr int kPhotoWidth = 960;
constexpr int kPhotoHeight = 640;
constexpr int kGreyMarginPixels = 48;

// A landscape with a sky gradient, a sun, two hills and fine stripes near the edges, so that
// both the band and the corners have something under them.
QImage syntheticPhoto() {
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kPhotoHeight);
    // The second stop sits at 0.7 of 640, which is row 448; below it the gradient carries on in
    // its last colour, and the hills cover most of that.
    sky.setColorAt(0, QColor(32, 78, 160));
    sky.setColorAt(0.7, QColor(240, 190, 130));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(700, 200), 90);
    sun.setColorAt(0, QColor(255, 250, 220));
    // Alpha 0 at the radius of 90 lets the glow fade out exactly where the ellipse ends, so no
    // hard rim shows.
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(700, 200), 90, 90);
    // The curve is the skyline; the two lines run down to the bottom corners, and fillPath closes
    // the shape. The far hill is filled first so that the near one covers its lower part.
    QPainterPath far;
    far.moveTo(0, 420);
    far.cubicTo(250, 330, 520, 470, kPhotoWidth, 380);
    far.lineTo(kPhotoWidth, kPhotoHeight);
    far.lineTo(0, kPhotoHeight);
    p.fillPath(far, QColor(70, 110, 90));
    QPainterPath near;
    near.moveTo(0, 560);
    near.cubicTo(300, 470, 600, 600, kPhotoWidth, 520);
    near.lineTo(kPhotoWidth, kPhotoHeight);
    near.lineTo(0, kPhotoHeight);
    p.fillPath(near, QColor(40, 80, 50));
    p.setPen(QPen(QColor(250, 250, 250, 150), 1));
    // Forty slanted stripes, from x = 8 to x = 944 in steps of 24, lean 12 pixels to the right
    // over the last 30 rows. Thin regular lines make it easy to see where a border, a tear or a
    // curl changes the bottom edge.
    for (int x = 8; x < kPhotoWidth; x += 24) p.drawLine(x, kPhotoHeight - 30, x + 12, kPhotoHeight);
    return image;
}

// The conditions run in order and stop at the first failure. If the encoding fails, commit is not
// reached, and the QSaveFile drops its temporary file on destruction, so an earlier PNG at that
// path stays as it was.
bool save(const QImage& image, const QString& path) {
    QSaveFile file(path);  // written beside the target and renamed over it
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "looks-demo: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// Adds 48 pixels of opaque grey on every side, so a 960 x 640 plate becomes 1056 x 736. The plate
// is blended over the grey, which is what makes clear corners and translucent parts visible.
QImage onGrey(const QImage& plate) {
    QImage canvas(plate.width() + 2 * kGreyMarginPixels, plate.height() + 2 * kGreyMarginPixels,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(128, 128, 128));
    QPainter p(&canvas);
    p.drawImage(kGreyMarginPixels, kGreyMarginPixels, plate);
    return canvas;
}

// The pointers are not owned; the cases are built from string literals, which live as long as the
// program. A null name means that the file name is made from the font family instead.
struct TitleCase {
    const char* name;
    const char* text;
    bool rtl;
    corvinelle::looks::TitleSlideSettings settings;
};

// Sets only the three fields the cases vary; the others, text colour among them, keep the defaults
// of TitleSlideSettings unless the caller changes them afterwards.
corvinelle::looks::TitleSlideSettings titleSettings(const char* family,
                                                    corvinelle::looks::TitleSlideAlignment alignment,
                                                    corvinelle::looks::TitleSlideDecorationStyle style) {
    corvinelle::looks::TitleSlideSettings s;
    s.fontFamily = family;
    s.alignment = alignment;
    s.decorationStyle = style;
    return s;
}

// The preview's stack at a display scale of 2: plate, text, decoration.
std::optional<QImage> titleFrame(const TitleCase& c) {
    namespace Title = corvinelle::looks::TitleSlide;
    const corvinelle::imaging::SizeD canvas{960, 540};
    auto frame = Title::renderPlateCGImage(canvas);
    const auto text = Title::renderTextCGImage(c.text, c.rtl, canvas, 2.0, c.settings);
    const auto decoration = Title::renderDecorationCGImage(c.text, c.rtl, canvas, 2.0, c.settings);
    // The plate and the text are required, and without either there is no frame. The decoration
    // may be absent, in which case the title is stacked without it.
    if (!frame || !text) return std::nullopt;
    // Paints straight into the plate's image, so the plate is the bottom layer and the order of
    // the draws is the order of the stack.
    QPainter p(&*frame);
    p.drawImage(0, 0, *text);
    if (decoration) p.drawImage(0, 0, *decoration);
    return frame;
}

QImage titleThumb(const TitleCase& c) {
    QImage thumb(320, 180, QImage::Format_ARGB32_Premultiplied);
    // Has to be set before the painter is opened: the painter then works in logical units, so the
    // 160 x 90 rectangle below fills all 320 x 180 pixels.
    thumb.setDevicePixelRatio(2.0);  // a 160 x 90 cell on a display of scale 2
    thumb.fill(Qt::transparent);
    QPainter p(&thumb);
    corvinelle::looks::TitleSlide::paintTitleThumb(p, QRectF(0, 0, 160, 90), c.text, c.rtl, c.settings);
    return thumb;
}

// Adds the files it saved to written and returns the number of failures; the other two write
// functions follow the same convention, and main sums them up.
int writeTitles(const QString& folder, int& written) {
    using corvinelle::looks::TitleSlideAlignment;
    using corvinelle::looks::TitleSlideDecorationStyle;
    const auto line = TitleSlideDecorationStyle::line, flourish = TitleSlideDecorationStyle::flourish;
    // Seven cases vary script, direction, alignment, length and decoration, down to a title of
    // nothing but spaces. The vector is not const because the font cases are appended below.
    std::vector<TitleCase> cases = {
        {"latin", "Summer at the Lake", false, titleSettings("System", TitleSlideAlignment::center, flourish)},
        {"hebrew", "\u05e7\u05d9\u05e5 \u05d1\u05d0\u05d2\u05dd", true,
         titleSettings("System", TitleSlideAlignment::right, flourish)},
        {"arabic", "\u0635\u064a\u0641 \u0639\u0644\u0649 \u0627\u0644\u0628\u062d\u064a\u0631\u0629", true,
         titleSettings("System", TitleSlideAlignment::center, line)},
        {"long",
         "A very long title that keeps going well past the width of one line, and then some more words until it "
         "wraps onto three lines of text",
         false, titleSettings("System", TitleSlideAlignment::left, flourish)},
        {"line", "Grandma's 90th Birthday", false, titleSettings("System", TitleSlideAlignment::center, line)},
        {"flourish-left", "Flourish", false, titleSettings("System", TitleSlideAlignment::left, flourish)},
        {"blank", "  ", false, titleSettings("System", TitleSlideAlignment::center, flourish)},
    };
    // One more case per family, with a null name and a warm text colour in place of the default,
    // so these also show that the colour setting is used. With the seven above that makes twelve
    // titles, or 24 PNGs.
    for (const char* family : {"Helvetica Neue", "Avenir Next", "Georgia", "Palatino", "Baskerville"}) {
        TitleCase c{nullptr, "Summer at the Lake", false, titleSettings(family, TitleSlideAlignment::center, flourish)};
        c.settings.textColorR = 1.0;
        c.settings.textColorG = 0.85;
        c.settings.textColorB = 0.6;
        cases.push_back(c);
    }
    int failed = 0;
    for (const TitleCase& c : cases) {
        // A font case is named after its family in lower case with hyphens for spaces: Helvetica
        // Neue gives font-helvetica-neue, and so title-font-helvetica-neue.png.
        const QString name =
            c.name
                ? QString::fromLatin1(c.name)
                : QStringLiteral("font-%1").arg(QString::fromUtf8(c.settings.fontFamily).toLower().replace(' ', '-'));
        const auto frame = titleFrame(c);
        // A title without a frame counts as one failure, and its thumbnail is skipped too.
        if (!frame) {
            std::fprintf(stderr, "looks-demo: title %s failed\n", qPrintable(name));
            ++failed;
            continue;
        }
        // The frame and the thumbnail are both made when this list is built, before the first
        // save, so a failed write of one does not keep the other from being tried.
        for (const auto& [image, path] :
             {std::pair<QImage, QString>{*frame, QStringLiteral("%1/title-%2.png").arg(folder, name)},
              {titleThumb(c), QStringLiteral("%1/title-%2-thumb.png").arg(folder, name)}}) {
            if (save(image, path))
                ++written;
            else
                ++failed;
        }
    }
    return failed;
}

// Writes the flare, vignette, light leak, glow and tilt pictures, 30 in a full run. All of them go
// through keep, which adds the lens- prefix and does the counting.
int writeLens(const QImage& photo, const QString& folder, int& written) {
    namespace Lens = corvinelle::looks::LensEffects;
    using corvinelle::imaging::Image;
    using corvinelle::imaging::SizeD;
    using corvinelle::looks::LightLeakStyle;
    int failed = 0;
    auto keep = [&](const QImage& image, const QString& name) {
        if (save(image, QStringLiteral("%1/lens-%2.png").arg(folder, name))) ++written;
        else ++failed;
    };
    const SizeD hd{1920, 1080}, preview{960, 540};
    // Stretches the 960 x 640 photo by 2 across and by 1.6875 down, so its sun turns into a wide
    // ellipse; that comes from the scaling, not from a look. The frame is const and serves as the
    // unchanged source of every export picture below.
    const Image frame = Image::fromQImage(photo.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QImage small = photo.scaled(960, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The copy shares its pixels with small until the painter opens on it and detaches it, so
    // small stays clean for the next overlay. An empty overlay gives back the bare photo.
    auto overPhoto = [&](const std::optional<QImage>& overlay) {
        QImage out = small;
        if (overlay) {
            QPainter p(&out);
            p.drawImage(0, 0, *overlay);
        }
        return out;
    };
    const struct { const char* name; double x, y; } sources[] = {{"centre", 0.5, 0.5}, {"origin", 0.0, 0.0}, {"high", 0.62, 0.62}};
    // Three sources at three intensities give nine pictures, with the intensity as a percentage in
    // the name: the middle one at 0.2 is lens-flare-centre-20.png.
    for (const auto& s : sources)
        for (double i : {0.2, 0.5, 1.0})
            keep(Lens::hexagonalFlare(frame, i, s.x, s.y, 1, hd).toQImage(),
                 QStringLiteral("flare-%1-%2").arg(QLatin1String(s.name)).arg(int(i * 100)));
    // The flare is the only field set here, so its position and seed are the defaults of
    // LayerPose, unlike in the pictures above.
    keep(overPhoto(Lens::flareOverlayCG(corvinelle::motion::LayerPose{.effectFlare = 1.0}, preview)), "flare-preview");
    for (bool warm : {false, true})
        keep(Lens::vignette(frame, 1.0, warm, hd).toQImage(), warm ? "vignette-warm" : "vignette-black");
    // Clip ids whose hash picks each edge in turn.
    const char* edgeIds[] = {"b", "a", "c1", "c"};
    // Both styles are drawn as export frames on all four edges, and the soft coloured one also as
    // a preview overlay: eight frames and four previews.
    for (int edge = 0; edge < 4; ++edge)
        for (auto style : {LightLeakStyle::subtleWarm, LightLeakStyle::softColored}) {
            const corvinelle::motion::LayerPose pose{.effectLightLeak = 1.0};
            const QString name = QStringLiteral("leak-edge%1-%2").arg(edge).arg(QLatin1String(corvinelle::looks::rawValue(style)));
            keep(Lens::applyLightLeak(frame, hd, pose, style, edgeIds[edge]).toQImage(), name);
            if (style == LightLeakStyle::softColored)
                keep(overPhoto(Lens::lightLeakOverlayCG(pose, style, edgeIds[edge], preview)), name + "-preview");
        }
    // The glow and the tilt act on a plate and not on a full frame, so they get the photo at its
    // own 960 x 640. The grey margin shows what they do at and around its borders.
    const Image plate = Image::fromQImage(photo);
    for (double g : {0.3, 1.0})
        keep(onGrey(Lens::entryGlowed(plate, g).toQImage()), QStringLiteral("glow-%1").arg(int(g * 100)));
    // Tilts about one axis at a time while the other stays at 0. The sign ends up in the file
    // name: -0.3 gives tilt-x-30 and 0.3 gives tilt-x30.
    for (double a : {-0.3, 0.3}) {
        keep(onGrey(Lens::perspectiveTilt(plate, a, 0.0).toQImage()), QStringLiteral("tilt-x%1").arg(int(a * 100)));
        keep(onGrey(Lens::perspectiveTilt(plate, 0.0, a).toQImage()), QStringLiteral("tilt-y%1").arg(int(a * 100)));
    }
    return failed;
}

// Writes 27 pictures in a full run: the bokeh kinds, the sweep directions, the bursts, the whole
// pipeline and the emitter sheet. They share the lens- prefix with writeLens, so names must differ
// between the two functions or one file would replace the other.
int writeBokehAndSparkles(const QImage& photo, const QString& folder, int& written) {
    namespace Lens = corvinelle::looks::LensEffects;
    using corvinelle::imaging::Image;
    using corvinelle::imaging::SizeD;
    using corvinelle::looks::BokehMode;
    using corvinelle::looks::MagicalSparkleOrigin;
    using corvinelle::looks::MagicalSparklePlan;
    int failed = 0;
    auto keep = [&](const QImage& image, const QString& name) {
        if (save(image, QStringLiteral("%1/lens-%2.png").arg(folder, name))) ++written;
        else ++failed;
    };
    const SizeD hd{1920, 1080};
    const Image frame = Image::fromQImage(photo.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const std::pair<BokehMode, const char*> kinds[] = {
        {BokehMode::subtle, "subtle"}, {BokehMode::sweep, "sweep"}, {BokehMode::sparkle, "sparkle"}};
    // Draws a single kind at a quarter, half and three quarters of its progress, with strength,
    // focus and seeds held fixed, so that progress is the only thing that changes along a row of
    // three.
    for (const auto& [mode, name] : kinds)
        for (double p : {0.25, 0.5, 0.75}) {
            // The last seed, 2001, is the one that the direction pictures below name up-right, so
            // the sweep runs that way in all three of its pictures.
            const Lens::BokehInputs in{{mode}, 1.0, p, 0.35, 0.4, 7, 2001};
            keep(Lens::bokehCircles(frame, in, hd).toQImage(),
                 QStringLiteral("bokeh-%1-%2").arg(QLatin1String(name)).arg(int(p * 100)));
        }
    // Direction seeds 4 x 500 + k sweep exactly along each diagonal.
    const char* directions[] = {"down-right", "up-right", "up-left", "down-left"};
    for (int k = 0; k < 4; ++k) {
        // The cast is written out because k is not a constant, and braces refuse an implicit
        // conversion from int to an unsigned type. Progress stays at 0.4 and the focus in the
        // centre, so the four pictures differ only in direction.
        const Lens::BokehInputs in{{BokehMode::sweep}, 1.0, 0.4, 0.5, 0.5, 7, std::uint64_t(2000 + k)};
        keep(Lens::bokehCircles(frame, in, hd).toQImage(), QStringLiteral("sweep-%1").arg(QLatin1String(directions[k])));
    }
    const std::pair<MagicalSparkleOrigin, const char*> origins[] = {
        {MagicalSparkleOrigin::top, "top"}, {MagicalSparkleOrigin::left, "left"}, {MagicalSparkleOrigin::right, "right"}};
    for (const auto& [origin, name] : origins) {
        const MagicalSparklePlan plan{.enabled = true, .origin = origin, .particleCount = 56, .lifetime = 3.0, .seed = 9};
        // Worked out anew for each origin because it takes the plan as input. The four numbers
        // after the plan must match those in the braces below, or the ages would be counted from
        // another moment.
        const double trigger = Lens::magicalSparkleTriggerTime(plan, 1.0, 2.0, 1.0, 5.0);
        // The oldest age, 2.5, is still inside the lifetime of 3.0. Names carry the age in tenths:
        // 0.1 gives burst-top-1 and 2.5 gives burst-top-25.
        for (double age : {0.1, 0.5, 1.5, 2.5})
            keep(Lens::applyMagicalSparkles(frame, hd, {trigger + age, 1.0, 2.0, 1.0, 5.0}, plan).toQImage(),
                 QStringLiteral("burst-%1-%2").arg(QLatin1String(name)).arg(int(age * 10)));
    }
    {
        const corvinelle::motion::LayerPose pose{.effectFlare = 0.9, .effectVignette = 0.8, .effectVignetteWarm = true,
                                                 .effectBokeh = 0.8, .effectBokehProgress = 0.4, .effectBokehSeed = 7,
                                                 .effectLightLeak = 0.8};
        const corvinelle::looks::ClipLensEffects everything{true, true, {BokehMode::subtle, BokehMode::sparkle}, 0};
        const MagicalSparklePlan plan{.enabled = true, .origin = MagicalSparkleOrigin::left, .particleCount = 56,
                                      .lifetime = 3.0, .seed = 9};
        const double trigger = Lens::magicalSparkleTriggerTime(plan, 1.0, 2.0, 1.0, 5.0);
        // The light leak is a call of its own and comes first; its result is the frame that
        // applyFullFrame goes on from. Both read the same pose, each for its own effects.
        const Image leaked = Lens::applyLightLeak(frame, hd, pose, corvinelle::looks::LightLeakStyle::softColored, "demo");
        keep(Lens::applyFullFrame(leaked, hd, pose, everything, plan, {trigger + 0.8, 1.0, 2.0, 1.0, 5.0}).toQImage(),
             "pipeline-all-on");
    }
    {
        // The emitter after a burst, four moments side by side. The demo has no event loop, so
        // the burst's stop is set here at the moment its timer would have.
        namespace Emitter = corvinelle::looks::MagicalSparkleEmitter;
        const QSize cell(480, 270);
        auto root = corvinelle::layers::Layer::create();
        // The root is as large as one cell of the sheet and its position is the middle of that
        // cell, 240 and 135. The emitter hangs below it, so rendering the root draws the burst in
        // cell coordinates.
        root->bounds = {0, 0, double(cell.width()), double(cell.height())};
        root->position = {cell.width() / 2.0, cell.height() / 2.0};
        auto emitter = Emitter::makeLayer();
        root->addSublayer(emitter);
        const MagicalSparklePlan plan{.enabled = true, .particleCount = 56, .lifetime = 1.5, .seed = 9};
        Emitter::fire(emitter, {0, 0, double(cell.width()), double(cell.height())}, plan);
        // Read right after the burst is fired, as the zero point for the stop and for the shots
        // below.
        const double fired = corvinelle::layers::hostTimeSecs();
        emitter->setCellBirthRate("dust", 0.0, fired + 0.22);
        QImage sheet(cell.width() * 4, cell.height(), QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(20, 24, 40));
        corvinelle::layers::Rasteriser rasteriser;
        QPainter p(&sheet);
        int column = 0;
        // The moments are handed to the renderer as times, so nothing waits for the clock. The
        // first shot falls before the stop at 0.22 and the other three after it; the last is at
        // 1.5, the plan's lifetime.
        for (double after : {0.1, 0.4, 0.9, 1.5}) {
            const QImage shot = rasteriser.renderToImage(*root, {double(cell.width()), double(cell.height())}, 1.0, fired + after);
            // The column is raised after use, so the shots land at x = 0, 480, 960 and 1440 of the
            // 1920 pixel wide sheet.
            p.drawImage(column++ * cell.width(), 0, shot);
        }
        // The painter is closed first because keep reads the sheet while p is still in scope.
        p.end();
        keep(sheet, "emitter-sheet");
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin when it is
    // constructed. Offscreen lets the program run without a display; a platform that the user has
    // set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts need it
    // Only the first argument is looked at. Without one, the folder is placed next to the
    // program's path as given in argv[0].
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QFileInfo(QString::fromLocal8Bit(argv[0])).dir().filePath("looks-demo");
    // Makes missing parent folders as well and also succeeds when the folder is already there, so
    // a second run writes over the pictures of the first.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "looks-demo: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const QImage photo = syntheticPhoto();

    using corvinelle::looks::PhotoBorderStyle;
    const PhotoBorderStyle styles[] = {PhotoBorderStyle::none, PhotoBorderStyle::white, PhotoBorderStyle::black};
    const double widths[] = {4, 16, 40, 200};  // 200 is drawn at the limit, 12 % of the short side
    const double opacities[] = {1.0, 0.5};

    int written = 0, failed = 0;
    // A border style of none gives one plate, and white and black give one for each of four widths
    // and two opacities: 17 plates, each written bare and on grey, so 34 files.
    for (const PhotoBorderStyle style : styles) {
        const bool none = style == PhotoBorderStyle::none;
        const QString name = QString::fromLatin1(corvinelle::looks::rawValue(style));
        for (double width : widths) {
            for (double opacity : opacities) {
                // Comparing doubles for equality is exact here, since both sides are read from the
                // same arrays.
                if (none && (width != widths[0] || opacity != opacities[0])) continue;  // one is enough
                const auto plate = Edge::applyCG(photo, style, width, opacity);
                if (!plate) {
                    std::fprintf(stderr, "looks-demo: border %s %g failed\n", qPrintable(name), width);
                    ++failed;
                    continue;
                }
                // The name holds the width asked for, not the width drawn, so the limited case is
                // still called w200. Opacity is a percentage: white at 16 and 0.5 gives
                // border-white-w16-o50.png.
                const QString stem = none ? QStringLiteral("%1/border-none").arg(folder)
                                          : QStringLiteral("%1/border-%2-w%3-o%4")
                                                .arg(folder, name)
                                                .arg(int(width))
                                                .arg(int(opacity * 100));
                const std::pair<QImage, QString> outputs[] = {{*plate, stem + ".png"},
                                                              {onGrey(*plate), stem + "-on-grey.png"}};
                for (const auto& [image, path] : outputs) {
                    if (save(image, path))
                        ++written;
                    else
                        ++failed;
                }
            }
        }
    }
    namespace Torn = corvinelle::looks::PhotoPlateTornEdge;
    namespace Curl = corvinelle::looks::PhotoPlateCurl;
    using corvinelle::imaging::Image;
    using corvinelle::looks::PhotoCurlStyle;
    using corvinelle::looks::PhotoShadowStyle;
    using corvinelle::looks::PhotoTornEdgeStyle;
    // Saves one plate as a bare PNG and as one on grey, under the same stem as the border pictures
    // use. Both pairs have to deduce to the same type, because the braced list takes its element
    // type from them.
    auto write = [&](const QImage& image, const QString& stem) {
        for (const auto& [out, path] : {std::pair{image, stem + ".png"}, std::pair{onGrey(image), stem + "-on-grey.png"}}) {
            if (save(out, path)) ++written;
            else ++failed;
        }
    };
    for (const auto style : {PhotoTornEdgeStyle::delicate, PhotoTornEdgeStyle::rough}) {
        for (const auto border : {PhotoBorderStyle::white, PhotoBorderStyle::black}) {
            const QString name = QString::fromLatin1(corvinelle::looks::rawValue(style));
            const auto framed = Edge::applyCG(photo, border, 16);
            // The tear is applied to a plate that already has its border, and it is told which
            // border that is, so the same value has to go to both calls. If the border fails, the
            // tear is skipped and the combination counts as one failure.
            const auto torn = framed ? Torn::applyCG(*framed, style, 1.0, 1.0, "demo-clip", "", border) : std::nullopt;
            if (!torn) {
                ++failed;
                continue;
            }
            write(*torn, QStringLiteral("%1/torn-%2-border-%3")
                             .arg(folder, name, QString::fromLatin1(corvinelle::looks::rawValue(border))));
        }
    }
    // The curl is drawn on the bare photo, without border or tear, so that its own effect can be
    // judged. Two polarities and two styles give four plates and eight files.
    for (const auto polarity : {Curl::Polarity::forward, Curl::Polarity::back}) {
        for (const auto style : {PhotoCurlStyle::subtle, PhotoCurlStyle::light}) {
            const auto curled = Curl::applyCG(photo, style, 1.0, polarity);
            if (!curled) {
                ++failed;
                continue;
            }
            write(*curled, QStringLiteral("%1/curl-%2-%3")
                               .arg(folder, QString::fromLatin1(corvinelle::looks::rawValue(style)),
                                    QString::fromLatin1(Curl::Polarity(polarity).rawValue())));
        }
    }
    // The shadow needs a canvas around the plate; the plate sits in its middle.
    const corvinelle::imaging::SizeD canvas{kPhotoWidth + 2.0 * kGreyMarginPixels, kPhotoHeight + 2.0 * kGreyMarginPixels};
    auto shadowed = [&](const QImage& plate, PhotoShadowStyle style) {
        // Moves the plate by 48 pixels both ways, which centres it on the 1056 x 736 canvas and
        // leaves the shadow room on every side.
        const Image placed = corvinelle::imaging::translated(Image::fromQImage(plate), kGreyMarginPixels, kGreyMarginPixels);
        const Image out = Curl::dropShadow(placed, style, canvas);
        QImage onCanvas(int(canvas.width), int(canvas.height), QImage::Format_ARGB32_Premultiplied);
        onCanvas.fill(QColor(128, 128, 128));
        QPainter p(&onCanvas);
        // Rendering exactly the canvas rectangle gives an image whose top left corner is the
        // canvas corner, so it can be drawn at 0, 0. The grey below shows through where the shadow
        // is translucent.
        p.drawImage(0, 0, out.rendered({0, 0, int(canvas.width), int(canvas.height)}));
        return onCanvas;
    };
    for (const auto style : {PhotoShadowStyle::soft, PhotoShadowStyle::strong}) {
        if (save(shadowed(photo, style), QStringLiteral("%1/shadow-%2-on-grey.png")
                                             .arg(folder, QString::fromLatin1(corvinelle::looks::rawValue(style)))))
            ++written;
        else
            ++failed;
    }
    {
        // Runs the steps in the order border, tear, curl, shadow, each on the result of the one
        // before. A step that yields nothing leaves the later ones empty, so the chain adds a
        // single failure however early it stops.
        const auto framed = Edge::applyCG(photo, PhotoBorderStyle::white, 16);
        const auto torn = framed ? Torn::applyCG(*framed, PhotoTornEdgeStyle::rough, 1.0, 1.0, "demo-clip", "",
                                                 PhotoBorderStyle::white)
                                 : std::nullopt;
        const auto curled = torn ? Curl::applyCG(*torn, PhotoCurlStyle::light, 1.0, Curl::Polarity::forward) : std::nullopt;
        // curled is tested first because shadowed reads through it; with an empty value neither
        // the shadow nor the save is run.
        if (curled && save(shadowed(*curled, PhotoShadowStyle::strong), folder + "/chain-border-torn-curl-shadow-on-grey.png"))
            ++written;
        else
            ++failed;
    }

    // A failure so far does not stop these: the remaining pictures are still tried, and the
    // failures only add up.
    failed += writeTitles(folder, written);
    failed += writeLens(photo, folder, written);
    failed += writeBokehAndSparkles(photo, folder, written);
    // Counts files that were saved, not plates: a run without failures reports 134.
    std::printf("looks-demo: %d PNGs in %s\n", written, qPrintable(QDir(folder).absolutePath()));
    // One failed picture is enough for exit code 1, even though the others have been written.
    return failed == 0 ? 0 : 1;
}
