#pragma once

// Plans and photos shared by the export frame benchmark and the export demo: stills of a
// photo's working size (the aspect fill of the canvas), a hold, a transition, a deck of cards.

#include "app/bridge/RenderPlanDTO.h"
#include "app/export/FrameCompositor.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckTiming.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace exportscenes {

namespace movie = corvinelle::movie;
namespace bridge = corvinelle::bridge;
using corvinelle::imaging::Image;

// A landscape-like photo: sky, sun, hills; `hue` varies it.
inline QImage photo(int w, int h, int hue) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 250));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(w * 0.7, h * 0.3, h * 0.15);
    sun.setColorAt(0, QColor(255, 240, 200));
    sun.setColorAt(1, QColor(255, 240, 200, 0));
    p.fillRect(image.rect(), sun);
    for (int k = 0; k < 3; ++k) {
        QPainterPath hill;
        hill.moveTo(0, h);
        for (int x = 0; x <= w; x += w / 40)
            hill.lineTo(x, h * (0.55 + 0.12 * k) + h * 0.08 * std::sin(x * (3.0 + k) / w + hue + k));
        hill.lineTo(w, h);
        p.fillPath(hill, QColor::fromHsv((hue + 90 + 40 * k) % 360, 140, 150 - 35 * k));
    }
    return image;
}

struct Images {
    std::map<std::string, Image, std::less<>> table;
    movie::ImageLookup lookup() const {
        return [this](std::string_view key, QSize) -> std::optional<Image> {
            const auto it = table.find(key);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
    }
};

inline bridge::LayerDTO layer(const std::string& path, const std::string& id, double start, double end, std::int64_t z,
                              const std::string& kind) {
    bridge::LayerDTO l;
    l.asset_path = path;
    l.clip_id = id;
    l.start_secs = start;
    l.end_secs = end;
    l.z_index = z;
    l.transition_in = bridge::TransitionParamsDTO{.kind = kind};
    l.ken_burns = bridge::KenBurnsDTO{{0.1f, 0.1f, 0.8f, 0.8f}, {0.2f, 0.25f, 0.7f, 0.7f}};
    return l;
}

// Photos /photo0.jpg ... at the working size an export decodes them at for this canvas.
inline Images photos(int count, int w, int h) {
    Images images;
    const int pw = std::max(w, h * 4 / 3), ph = pw * 3 / 4;
    for (int i = 0; i < count; ++i)
        images.table["/photo" + std::to_string(i) + ".jpg"] = Image::fromQImage(photo(pw, ph, (i * 47) % 360));
    return images;
}

// Stills of 4 s overlapping by 1 s, kinds taking turns.
inline bridge::RenderPlanDTO slideshow(int count, int w, int h) {
    static const char* kinds[] = {"crossfade_depth", "slide_left", "zoom_in", "ken_burns_subject", "slide_up"};
    bridge::RenderPlanDTO plan;
    plan.width = static_cast<std::uint32_t>(w);
    plan.height = static_cast<std::uint32_t>(h);
    plan.fps = 30;
    for (int i = 0; i < count; ++i)
        plan.layers.push_back(layer("/photo" + std::to_string(i) + ".jpg", "clip-" + std::to_string(i), i * 3.0,
                                    i * 3.0 + 4.0, i, kinds[i % 5]));
    plan.duration_secs = count * 3.0 + 1.0;
    return plan;
}

// Four cards of a deck interlude over a 9 s window.
inline bridge::RenderPlanDTO deck(int w, int h) {
    bridge::RenderPlanDTO plan;
    plan.width = static_cast<std::uint32_t>(w);
    plan.height = static_cast<std::uint32_t>(h);
    plan.fps = 30;
    plan.duration_secs = 9.0;
    for (int i = 0; i < 4; ++i) {
        bridge::LayerDTO card = layer("/photo" + std::to_string(i) + ".jpg", "card-" + std::to_string(i), 0.0, 9.0, i,
                                      std::string(corvinelle::motion::deck::transitionKind));
        card.deckStackCount = 4;
        card.deckStackIndex = i;
        plan.layers.push_back(card);
    }
    return plan;
}

}  // namespace exportscenes
