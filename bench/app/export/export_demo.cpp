// Writes export frames as PNGs to look at: a hold with the default looks, a transition with
// flare and bokeh, a deck of cards, the title slide.
//   bench_export_demo [output folder]   (default: <temp>/corvinelle-export-demo)
#include "app/export/ExportImages.h"
#include "app/export/FrameCompositor.h"
#include "app/looks/TitleSlide.h"
#include "bench/app/export/ExportScenes.h"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace movie = corvinelle::movie;
namespace TitleSlide = corvinelle::looks::TitleSlide;
using namespace exportscenes;

// Renders the plan at time t and saves it, with the image format taken from the suffix of name. A
// frame that cannot be rendered and a file that cannot be saved both give the same message and
// false.
bool write(const fs::path& dir, const char* name, double t, const bridge::RenderPlanDTO& plan,
           const movie::ImageLookup& images, const movie::ExportLooks& looks) {
    const std::optional<QImage> frame = movie::renderFrame(t, plan, images, looks, {}, nullptr);
    const fs::path path = dir / name;
    if (!frame || !frame->save(QString::fromStdString(path.string()))) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when constructed;
    // a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the title's fonts
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "corvinelle-export-demo";
    fs::create_directories(dir);

    const int w = 1920, h = 1080;
    // Four photos are enough for every plan below: the deck uses all of them, the slideshows the
    // first three or two.
    const Images stills = photos(4, w, h);
    movie::ExportLooks looks;
    looks.lensEffects = {.random = false};
    // At 5 s only the second still shows: it runs from 3 to 7 s, the first ends at 4 and the third
    // starts at 6.
    bool ok = write(dir, "hold.png", 5.0, slideshow(3, w, h), stills.lookup(), looks);

    movie::ExportLooks flare = looks;
    flare.lensEffects = {.lensFlare = true, .bokehSubtle = true, .random = false};
    flare.lightLeak = corvinelle::looks::LightLeakStyle::subtleWarm;
    // 3.5 s is halfway through the overlap of the first two stills, from 3 to 4 s. The &= does not
    // short-circuit, so a failed picture does not stop the later ones.
    ok &= write(dir, "transition-flare.png", 3.5, slideshow(3, w, h), stills.lookup(), flare);
    ok &= write(dir, "deck.png", 4.0, deck(w, h), stills.lookup(), looks);

    bridge::RenderPlanDTO titled = slideshow(2, w, h);
    for (auto& l : titled.layers) {  // after the title, as an injected plan has them
        // Frees z-index 0 for the title, which is put in front of the stills.
        ++l.z_index;
        l.start_secs += 3.5;
        l.end_secs += 3.5;
    }
    titled.duration_secs += 3.5;
    // The title ends at 4.46 s and the first still now starts at 3.5 s, so they overlap by 0.96 s;
    // the frame taken at 2.5 s holds the title alone.
    titled.layers.insert(titled.layers.begin(), layer(std::string(TitleSlide::assetPath), std::string(TitleSlide::clipId),
                                                      0.0, 4.46, 0, std::string(TitleSlide::transitionKind)));
    // The layer helper gives every layer a Ken Burns move, which the title must not keep.
    titled.layers.front().ken_burns.reset();
    movie::ExportImages titleImages(titled, {"A Summer by the Sea", false, looks.titleSlideSettings});
    const movie::ImageLookup both = [&](std::string_view key, QSize peak) -> std::optional<Image> {
        // Matching by prefix also sends keys that continue past the title's path to the title
        // images; other keys go to the stills.
        if (key.starts_with(TitleSlide::assetPath)) return titleImages.image(key, peak);
        return stills.lookup()(key, peak);
    };
    ok &= write(dir, "title.png", 2.5, titled, both, looks);
    return ok ? 0 : 1;
}
