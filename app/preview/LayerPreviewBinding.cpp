/*
 * Brings one preview view up to date with the pane's inputs, doing only as much work as the change
 * calls for. createView() fills the shared Coordinator, and update() compares against it in
 * stages: the signature decides whether the view gets new ranges, the paths whether its pictures
 * reload, and needsDraw() whether it renders at once. The playback sink finds the view through the
 * same record and draws independently of updates.
 */
#include "app/preview/LayerPreviewBinding.h"

#include <array>
#include <charconv>

namespace corvinelle::preview {

namespace {

// Locale-free: Qt applies the user's locale to printf.
void appendFixed(std::string& out, double value, int decimals) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    // On failure nothing is appended, because r.ptr then marks the end of the buffer and not the
    // end of a number. A value needing more than 64 characters fails this way.
    out.append(buf.data(), r.ec == std::errc() ? r.ptr : buf.data());
}

void appendInt(std::string& out, std::int64_t value) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion fits and
    // needs no error check.
    std::array<char, 24> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), r.ptr);
}

std::vector<std::string> pathsOf(const std::vector<motion::ClipRange>& ranges) {
    std::vector<std::string> paths;
    paths.reserve(ranges.size());
    for (const auto& r : ranges) paths.push_back(r.clip.asset_path);
    return paths;
}

}  // namespace

LayerPreviewBinding::LayerPreviewBinding(playback::PlaybackController& playback, LayerPreviewInputs inputs)
    : playback_(&playback), initial_(std::move(inputs)) {}

std::string LayerPreviewBinding::signature(const std::vector<motion::ClipRange>& ranges) {
    std::string out;
    out.reserve(ranges.size() * 64);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto& clip = ranges[i].clip;
        if (i > 0) out += '|';
        out += clip.id;
        out += '@';
        const auto focus = bridge::focusCenterPoint(clip);
        appendFixed(out, focus.x, 4);
        out += ',';
        appendFixed(out, focus.y, 4);
        out += ',';
        appendFixed(out, clip.transition_secs, 3);
        out += ',';
        appendFixed(out, clip.duration_secs, 3);
        out += ',';
        appendFixed(out, clip.trim_in_secs, 3);
        out += ',';
        out += clip.transition;
        out += ',';
        appendInt(out, clip.deckStackCount);
        out += ',';
        appendInt(out, clip.deckStackIndex);
    }
    return out;
}

// A new setting belongs here, in record() and in needsDraw(). Missing here, it does not reach the
// view; missing in needsDraw(), a change during playback triggers no draw by update(); missing in
// record() alone, it may keep comparing unequal and make each playing update draw.
void LayerPreviewBinding::copySettings(const LayerPreviewInputs& in, LayerPreviewView& view) {
    view.setDynamics(in.dynamics);
    view.setPhotoBorder(in.photoBorder);
    view.setPhotoBorderWidth(in.photoBorderWidth);
    view.setPhotoBorderOpacity(in.photoBorderOpacity);
    view.setPhotoTornEdge(in.photoTornEdge);
    view.setPhotoTornEdgeOpacity(in.photoTornEdgeOpacity);
    view.setPhotoCurl(in.photoCurl);
    view.setPhotoShadow(in.photoShadow);
    view.setEntryGlow(in.entryGlow);
    view.setWindEffect(in.windEffect);
    view.setWindDirection(in.windDirection);
    view.setLightLeak(in.lightLeak);
    view.setLensEffects(in.lensEffects);
    view.setEndFadeToBlack(in.endFadeToBlack);
    view.setTitleSlideText(in.titleSlideText);
    view.setTitleSlideRTL(in.titleSlideRTL);
    view.setTitleSlideSettings(in.titleSlideSettings);
    view.setTitleSlideHideText(in.titleSlideHideText);
}

// The settings at a draw; the dynamics, signature and playing state are recorded by the caller.
void LayerPreviewBinding::record(const LayerPreviewInputs& in, Coordinator& c) {
    c.lastBorder = in.photoBorder;
    c.lastBorderWidth = in.photoBorderWidth;
    c.lastBorderOpacity = in.photoBorderOpacity;
    c.lastTorn = in.photoTornEdge;
    c.lastTornOpacity = in.photoTornEdgeOpacity;
    c.lastCurl = in.photoCurl;
    c.lastShadow = in.photoShadow;
    c.lastEntryGlow = in.entryGlow;
    c.lastWind = in.windEffect;
    c.lastWindDir = in.windDirection;
    c.lastLeak = in.lightLeak;
    c.lastEffects = in.lensEffects;
    c.lastEndFade = in.endFadeToBlack;
    c.lastTitleText = in.titleSlideText;
    c.lastTitleRTL = in.titleSlideRTL;
    c.lastTitleSettings = in.titleSlideSettings;
    c.lastTitleHideText = in.titleSlideHideText;
}

// Numbers compare exactly: any change at all must reach the picture.
bool LayerPreviewBinding::needsDraw(const LayerPreviewInputs& in, const Coordinator& c, bool playing,
                                    const std::string& sig) {
    // Paused always draws, since the sink is not relied on then. The playing state is compared as
    // well, so the first update after playback starts draws once even if no setting changed.
    return !playing || c.lastIsPlaying != playing || c.lastDynamics != in.dynamics ||
           c.lastBorder != in.photoBorder || c.lastBorderWidth != in.photoBorderWidth ||
           c.lastBorderOpacity != in.photoBorderOpacity || c.lastTorn != in.photoTornEdge ||
           c.lastTornOpacity != in.photoTornEdgeOpacity || c.lastCurl != in.photoCurl ||
           c.lastShadow != in.photoShadow || c.lastEntryGlow != in.entryGlow || c.lastWind != in.windEffect ||
           c.lastWindDir != in.windDirection || c.lastLeak != in.lightLeak || !(c.lastEffects == in.lensEffects) ||
           c.lastEndFade != in.endFadeToBlack || c.lastTitleText != in.titleSlideText ||
           c.lastTitleRTL != in.titleSlideRTL || !(c.lastTitleSettings == in.titleSlideSettings) ||
           c.lastTitleHideText != in.titleSlideHideText || c.lastFocusPaintSig != sig;
}

void LayerPreviewBinding::bindSink() {
    if (!playback_) return;
    playback_->setPreviewSink([weak = std::weak_ptr<Coordinator>(coordinator_)](double t) {
        // The lock keeps the record alive for the whole draw. The callback does not capture
        // `this`, so it does not depend on the binding still existing.
        const auto c = weak.lock();
        if (!c || !c->view) return;
        ++c->sinkDraws;
        c->view->render(t);
    });
}

LayerPreviewView* LayerPreviewBinding::createView(QWidget* parent) {
    auto& c = *coordinator_;
    auto* view = new LayerPreviewView(parent);
    c.view = view;
    const bool playing = playback_ && playback_->isPlaying();
    copySettings(initial_, *view);
    view->setPlaying(playing);
    // Reload is forced because a new view holds no pictures yet.
    view->setRanges(initial_.ranges, true);
    view->setOnTapNormalized(initial_.onTap);
    c.lastSignature = signature(initial_.ranges);
    c.lastPaths = pathsOf(initial_.ranges);
    // The two signatures start equal but serve different ends: lastSignature is the list the view
    // holds, lastFocusPaintSig the list at the last draw made by this binding.
    c.lastFocusPaintSig = c.lastSignature;
    c.lastIsPlaying = playing;
    record(initial_, c);
    bindSink();
    if (playback_) playback_->attachDisplaySource(view);
    ++c.draws;
    view->render(playback_ ? playback_->currentTime() : 0.0);
    return view;
}

void LayerPreviewBinding::update(const LayerPreviewInputs& in) {
    auto& c = *coordinator_;
    LayerPreviewView* view = c.view;
    if (!view) return;
    const bool playing = playback_ && playback_->isPlaying();
    auto sig = signature(in.ranges);
    if (sig != c.lastSignature) {
        auto paths = pathsOf(in.ranges);
        // A trim changes the signature but not the paths, so the view gets new ranges and keeps
        // its pictures. Swapping clips of two different files changes the order of the paths and
        // reloads.
        const bool reload = paths != c.lastPaths || c.lastPaths.empty();
        view->setRanges(in.ranges, reload);
        ++c.rangeSets;
        c.reloads += reload ? 1 : 0;
        c.lastPaths = std::move(paths);
        // Copied, not moved: needsDraw() still reads sig below, and only the draw path gives it
        // away.
        c.lastSignature = sig;
    }
    // Runs even when no draw follows, so the sink's next frame already uses the current settings.
    copySettings(in, *view);
    view->setPlaying(playing);
    view->setOnTapNormalized(in.onTap);
    bindSink();
    if (playback_) playback_->attachDisplaySource(view);
    // Nothing needs recording on this return: each compared value already equals its record.
    if (!needsDraw(in, c, playing, sig)) return;
    c.lastDynamics = in.dynamics;
    c.lastFocusPaintSig = std::move(sig);
    c.lastIsPlaying = playing;
    record(in, c);
    ++c.draws;
    // Without a controller the view is drawn at time 0.
    view->render(playback_ ? playback_->currentTime() : 0.0);
}

}  // namespace corvinelle::preview
