/*
 * Converts timelines, render plans and export plans to JSON, and JSON text to paths, durations,
 * numbers and detections. On the way out, a JsonWriter sized for the document is passed down
 * through nested write functions, each adding one complete value. On the way in, the bytes are
 * checked as UTF-8 first, then values are pulled from a JsonReader in text order, with the token
 * kind tested before an array or object is opened. Faults leave by exception, so no partly read
 * value reaches a caller.
 */
#include "engine/core/WireForms.h"

#include <bitset>

#include "engine/core/Utf8.h"

namespace tessaline {

// Names are string literals, so the pointer stays valid for the program's life. The return after
// the switch covers a value that matches no enumerator, such as one made by a cast.
const char* transitionKindName(TransitionKind kind) noexcept {
    switch (kind) {
    case TransitionKind::KenBurnsSubject: return "ken_burns_subject";
    case TransitionKind::CrossfadeDepth: return "crossfade_depth";
    case TransitionKind::DeckFlip: return "deck_flip";
    case TransitionKind::SlideRotateBounce: return "slide_rotate_bounce";
    case TransitionKind::ZoomBurst: return "zoom_burst";
    }
    return "ken_burns_subject";
}

namespace {

void writeRect(JsonWriter& w, const NormRect& r) {
    w.beginObject();
    // The comma operator runs left to right, so the key is written before its value; the other
    // writers rely on the same order.
    w.key("x"), w.f32(r.x);
    w.key("y"), w.f32(r.y);
    w.key("w"), w.f32(r.w);
    w.key("h"), w.f32(r.h);
    w.endObject();
}

void writeKenBurns(JsonWriter& w, const KenBurnsRect& k) {
    w.beginObject();
    w.key("start"), writeRect(w, k.start);
    w.key("end"), writeRect(w, k.end);
    w.endObject();
}

}  // namespace

void writeClip(JsonWriter& w, const Clip& clip) {
    w.beginObject();
    w.key("id"), w.uuid(clip.id);
    w.key("asset_id"), w.uuid(clip.asset_id);
    w.key("asset_path"), w.string(clip.asset_path);
    w.key("duration_secs"), w.f64(clip.duration_secs);
    w.key("transition"), w.string(transitionKindName(clip.transition));
    w.key("transition_secs"), w.f64(clip.transition_secs);
    w.key("focus");
    w.beginObject();
    // get_if gives null unless the focus is manual, so x and y appear only with type "manual"; for
    // an automatic focus the resolved point is found in focus_center alone.
    if (const auto* manual = std::get_if<FocusManual>(&clip.focus)) {
        w.key("type"), w.string("manual");
        w.key("x"), w.f32(manual->x);
        w.key("y"), w.f32(manual->y);
    } else {
        w.key("type"), w.string("auto");
    }
    w.endObject();
    w.key("focus_center");
    w.beginArray();
    w.f32(clip.focus_center.x);
    w.f32(clip.focus_center.y);
    w.endArray();
    w.endObject();
}

void writeTimeline(JsonWriter& w, const Timeline& timeline) {
    w.beginObject();
    w.key("clips");
    w.beginArray();
    for (const auto& clip : timeline.clips) writeClip(w, clip);
    w.endArray();
    w.key("total_duration_secs"), w.f64(timeline.total_duration_secs);
    w.endObject();
}

void writeTransition(JsonWriter& w, const TransitionParams& params) {
    w.beginObject();
    w.key("kind"), w.string(transitionKindName(kindOf(params)));
    // The fields between kind and ease depend on the alternative held. The static_assert in the
    // last branch makes a new alternative without its own branch a compile error instead of
    // letting it be treated as a zoom burst.
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, KenBurnsSubjectParams>) {
                w.key("rect"), writeKenBurns(w, p.rect);
            } else if constexpr (std::is_same_v<P, CrossfadeDepthParams>) {
                w.key("blur_max"), w.f32(p.blur_max);
                w.key("scale_from"), w.f32(p.scale_from);
                w.key("scale_to"), w.f32(p.scale_to);
            } else if constexpr (std::is_same_v<P, DeckFlipParams>) {
                w.key("degrees"), w.f32(p.degrees);
                w.key("shadow"), w.f32(p.shadow);
            } else if constexpr (std::is_same_v<P, SlideRotateBounceParams>) {
                w.key("degrees"), w.f32(p.degrees);
            } else {
                static_assert(std::is_same_v<P, ZoomBurstParams>);
                w.key("bg_blur"), w.f32(p.bg_blur);
                w.key("fg_scale_from"), w.f32(p.fg_scale_from);
            }
            w.key("ease"), w.string(p.ease);
        },
        params);
    w.endObject();
}

void writeLayer(JsonWriter& w, const LayerDesc& layer) {
    w.beginObject();
    w.key("asset_path"), w.string(layer.asset_path);
    w.key("clip_id"), w.string(layer.clip_id);
    w.key("start_secs"), w.f64(layer.start_secs);
    w.key("end_secs"), w.f64(layer.end_secs);
    w.key("ken_burns");
    if (layer.ken_burns) writeKenBurns(w, *layer.ken_burns);
    else w.null();
    w.key("transition_in");
    if (layer.transition_in) writeTransition(w, *layer.transition_in);
    else w.null();
    w.key("z_index"), w.i64(layer.z_index);
    w.endObject();
}

void writeRenderPlan(JsonWriter& w, const RenderPlan& plan) {
    w.beginObject();
    w.key("width"), w.u64(plan.width);
    w.key("height"), w.u64(plan.height);
    w.key("fps"), w.f64(plan.fps);
    w.key("duration_secs"), w.f64(plan.duration_secs);
    w.key("layers");
    w.beginArray();
    for (const auto& layer : plan.layers) writeLayer(w, layer);
    w.endArray();
    w.key("frame_times");
    w.beginArray();
    for (const double t : plan.frame_times) w.f64(t);
    w.endArray();
    w.endObject();
}

void writeExportMetadata(JsonWriter& w, const ExportPlan& plan) {
    w.beginObject();
    w.key("render"), writeRenderPlan(w, plan.render);
    w.key("output_path"), w.string(plan.output_path);
    w.key("pcm_sample_rate"), w.u64(plan.pcm_sample_rate);
    // Only the number of samples goes into the JSON; the samples themselves stay in the plan and
    // are fetched through tessaline_copy_export_pcm, whose caller can size its buffer from this
    // count.
    w.key("pcm_sample_count"), w.u64(plan.pcm.size());
    w.key("has_audio"), w.boolean(plan.has_audio);
    w.endObject();
}

namespace {

// Room for the bulk of a render plan up front: about 20 bytes per frame time and 600 per
// layer, so a long show is not copied by repeated growth.
std::size_t renderPlanBytes(const RenderPlan& plan) {
    // For 300 frame times and 5 layers this is 256 + 6000 + 3000 = 9256 bytes.
    return 256 + plan.frame_times.size() * 20 + plan.layers.size() * 600;
}

}  // namespace

JsonText timelineJson(const Timeline& timeline) {
    JsonWriter w(256 + timeline.clips.size() * 400);
    writeTimeline(w, timeline);
    return w.finish();
}

JsonText renderPlanJson(const RenderPlan& plan) {
    JsonWriter w(renderPlanBytes(plan));
    writeRenderPlan(w, plan);
    return w.finish();
}

JsonText exportMetadataJson(const ExportPlan& plan) {
    JsonWriter w(renderPlanBytes(plan.render) + plan.output_path.size() + 128);
    writeExportMetadata(w, plan);
    return w.finish();
}

// ---- reading ----

namespace {

// Tracks which fields of one object were met, for "duplicate field" and "missing field".
template <std::size_t N>
class FieldSet {
public:
    // Keeps references to the reader and the name array, so both must outlive the set; the callers
    // pass static arrays. A field's index in that array identifies it in the other methods.
    FieldSet(JsonReader& r, const char* const (&names)[N]) : r_(r), names_(names) {}

    // Marks field i as met; a second time fails at the repeated key.
    void meet(std::size_t i) {
        if (seen_[i]) r_.failAt(r_.keyEndIndex(), std::string("duplicate field `") + names_[i] + "`");
        seen_[i] = true;
    }
    bool seen(std::size_t i) const { return seen_[i]; }
    // After the object closed: the first required field not met fails at the closing brace.
    void requireFirst(std::size_t count) const {
        // Required names must therefore come first in the array. With several missing, the one
        // earliest in the array is reported, whatever the order in the text.
        for (std::size_t i = 0; i < count; ++i)
            if (!seen_[i]) r_.failAt(r_.closeIndex(), std::string("missing field `") + names_[i] + "`");
    }
    // Index of `key`, or N when the record does not know it.
    std::size_t find(std::string_view key) const {
        for (std::size_t i = 0; i < N; ++i)
            if (key == names_[i]) return i;
        return N;
    }

private:
    JsonReader& r_;
    const char* const (&names_)[N];
    std::bitset<N> seen_;
};

// Works for a box type with these five float members; FaceBox and SubjectBox share it, and
// structName only changes the text of the type error. All five fields are required, in any order.
template <class Box>
Box readBox(JsonReader& r, const char* structName) {
    if (r.peekValue() != JsonReader::Token::Object) r.failType(structName);
    static constexpr const char* kNames[] = {"x", "y", "width", "height", "confidence"};
    FieldSet fields(r, kNames);
    Box box;
    // Parallel to kNames: the index from find picks both the name and the member to fill, so the
    // two lists must keep the same order. "width" gives 2, which is &box.width.
    float* slots[] = {&box.x, &box.y, &box.width, &box.height, &box.confidence};
    r.beginObject();
    std::string key;
    while (r.nextKey(key)) {
        const std::size_t i = fields.find(key);
        if (i == std::size(kNames)) {
            r.skipValue();
            continue;
        }
        // Done before the value is read, so a repeated key is reported even when its second value
        // is malformed too.
        fields.meet(i);
        *slots[i] = r.readF32();
    }
    fields.requireFirst(std::size(kNames));
    return box;
}

template <class Box>
std::vector<Box> readBoxes(JsonReader& r, const char* structName) {
    if (r.peekValue() != JsonReader::Token::Array) r.failType("a sequence");
    std::vector<Box> boxes;
    r.beginArray();
    while (r.nextElement()) boxes.push_back(readBox<Box>(r, structName));
    return boxes;
}

Uuid readUuid(JsonReader& r) {
    if (r.peekValue() != JsonReader::Token::String) r.failType("a formatted UUID string");
    // Taken before readString moves the reader on, so that a bad UUID is reported at the start of
    // its string.
    const std::size_t start = r.valueStart();
    const std::string text = r.readString();
    std::string reason;
    auto uuid = Uuid::parse(text, &reason);
    // failAt must not return here: the next line dereferences uuid without another test.
    if (!uuid) r.failAt(start, "UUID parsing failed: " + reason);
    return *uuid;
}

DetectionUpdate readUpdate(JsonReader& r) {
    if (r.peekValue() != JsonReader::Token::Object) r.failType("struct DetectionUpdate");
    // Indices into kNames, so both lists must change together. The required fields come first
    // because requireFirst(3) checks indices 0 to 2; an optional field put among them would become
    // required.
    enum { kAssetId, kFaces, kSubjects, kEyeOpenScore, kSharpness };
    static constexpr const char* kNames[] = {"asset_id", "faces", "subjects", "eye_open_score", "sharpness"};
    FieldSet fields(r, kNames);
    DetectionUpdate u;
    r.beginObject();
    std::string key;
    while (r.nextKey(key)) {
        const std::size_t i = fields.find(key);
        if (i == std::size(kNames)) {
            r.skipValue();
            continue;
        }
        fields.meet(i);
        switch (i) {
        case kAssetId: u.asset_id = readUuid(r); break;
        case kFaces: u.faces = readBoxes<FaceBox>(r, "struct FaceBox"); break;
        case kSubjects: u.subjects = readBoxes<SubjectBox>(r, "struct SubjectBox"); break;
        case kEyeOpenScore: u.eye_open_score = r.readOptionalF32(); break;
        case kSharpness: u.sharpness = r.readOptionalF32(); break;
        }
    }
    fields.requireFirst(3);  // the two scores are optional
    return u;
}

}  // namespace

std::vector<std::string> readPathList(std::string_view json) {
    requireUtf8(json);
    JsonReader r(json);
    if (r.peekValue() != JsonReader::Token::Array) r.failType("a sequence");
    std::vector<std::string> paths;
    r.beginArray();
    while (r.nextElement()) paths.push_back(r.readString());
    r.finish();
    return paths;
}

std::map<std::string, double> readDurations(std::string_view json) {
    requireUtf8(json);
    JsonReader r(json);
    if (r.peekValue() != JsonReader::Token::Object) r.failType("a map");
    // Keys here are data, not a fixed set of names, so there is no FieldSet and a repeat is not an
    // error.
    std::map<std::string, double> durations;
    r.beginObject();
    std::string key;
    while (r.nextKey(key)) durations.insert_or_assign(key, r.readF64());
    r.finish();
    return durations;
}

// tessaline_set_playlist calls this through lenientNumbers, which replaces a list that throws
// tessaline::Error with one zero per path. A list that reads well keeps its own length, which is
// not compared with the number of paths here.
std::vector<double> readNumberList(std::string_view json) {
    requireUtf8(json);
    JsonReader r(json);
    if (r.peekValue() != JsonReader::Token::Array) r.failType("a sequence");
    std::vector<double> numbers;
    r.beginArray();
    while (r.nextElement()) numbers.push_back(r.readF64());
    r.finish();
    return numbers;
}

// The whole array is read before anything is returned, so a fault in the third element also
// discards the first two. tessaline_apply_detections calls this before it asks for the session, so
// such a text changes no asset.
std::vector<DetectionUpdate> readDetections(std::string_view json) {
    requireUtf8(json);
    JsonReader r(json);
    if (r.peekValue() != JsonReader::Token::Array) r.failType("a sequence");
    std::vector<DetectionUpdate> updates;
    r.beginArray();
    while (r.nextElement()) updates.push_back(readUpdate(r));
    r.finish();
    return updates;
}

}  // namespace tessaline
