/*
 * Turns JSON text into a value tree, reads that tree with type and range checks, and writes it
 * back as text, reporting refusals as JsonError. Parsing feeds nlohmann's SAX events to a builder
 * that caps the nesting. In reading, a member lookup yields a child view that shares its parent's
 * root, and a typed reader then checks the child; only a failed check searches from the root for
 * the path to report. Writing walks the whole value for anything without a JSON text before
 * dumping it.
 */
#include "app/bridge/JsonRead.h"

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace corvinelle::bridge {

using nlohmann::json;
using Kind = JsonError::Kind;

namespace {

std::string messageFor(const std::string& path, const std::string& problem) {
    return path.empty() ? problem : path + ": " + problem;
}

const char* describe(const json& v) {
    switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: break;
    }
    return "a discarded value";
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string withoutNlohmannPrefix(const char* what) {
    std::string text(what);
    // A text without the tag, or with no "] " to end it, is returned unchanged.
    if (!text.empty() && text.front() == '[') {
        if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF (what nlohmann's strict
// dump accepts).
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0 and C1 could only begin overlong forms, so they fall through to the refusal below, as
        // do stray continuation bytes (80 to BF) and F5 to FF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // E0 A0 80 is U+0800, the first code point that needs three bytes; a smaller second
            // byte would be overlong.
            if (b0 == 0xE0) lo = 0xA0;
            // ED 9F BF is U+D7FF; ED A0 80 would already be the first surrogate, U+D800.
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            // F0 90 80 80 is U+10000, the first code point that needs four bytes.
            if (b0 == 0xF0) lo = 0x90;
            // F4 8F BF BF is U+10FFFF, the last code point.
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, which also keeps the reads below in
        // bounds. The subtraction cannot wrap because i < n.
        if (n - i < len) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Recursion depth follows the value, which the application builds itself; nlohmann's dump is
// recursive over the same depth anyway.
void checkEncodable(const json& v, const std::string& path) {
    switch (v.type()) {
    case json::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d)) {
            throw JsonError(Kind::Unencodable, path,
                            std::string("cannot encode a non-finite number (") +
                                (std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf") + ")");
        }
        return;
    }
    case json::value_t::string:
        if (!isValidUtf8(v.get_ref<const std::string&>())) {
            throw JsonError(Kind::Unencodable, path, "cannot encode a string that is not valid UTF-8");
        }
        return;
    case json::value_t::array: {
        std::size_t i = 0;
        // The path is built on the way down for every element, so that a refusal can name it: the
        // second entry of "clips" is checked as "clips[1]".
        for (const auto& e : v) checkEncodable(e, jsonElementPath(path, i++));
        return;
    }
    case json::value_t::object:
        for (const auto& [key, e] : v.items()) {
            if (!isValidUtf8(key)) {
                // The path stops at the object, because the bad key itself could not be shown as
                // valid text in the message.
                throw JsonError(Kind::Unencodable, path, "cannot encode a key that is not valid UTF-8");
            }
            checkEncodable(e, jsonMemberPath(path, key));
        }
        return;
    default:
        return;
    }
}

std::string encode(const json& value, int indent) {
    checkEncodable(value, {});
    try {
        return value.dump(indent, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        // Only reached if the walk above missed a case nlohmann refuses.
        throw JsonError(Kind::Unencodable, {}, withoutNlohmannPrefix(e.what()));
    }
}

// Builds the value as nlohmann's own parser does, refusing nesting past kMaxJsonDepth where it
// starts. A syntax error arrives as an argument rather than as a thrown exception: throwing is
// the dearest part of refusing a bad text, and this way only the JsonError is thrown.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(json::number_integer_t v) { return put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
    bool string(json::string_t& v) { return put(std::move(v)); }
    bool binary(json::binary_t& v) { return put(json(std::move(v))); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(json::string_t& k) {
        // operator[] finds the existing value of a repeated key, so the last one wins:
        // {"a":1,"a":2} gives 2. A nested object overwrites member_, which does no harm because
        // the parser reports a new key before the outer object's next value.
        member_ = &(*open_.back())[std::move(k)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        problem_ = "invalid JSON: " + withoutNlohmannPrefix(e.what());
        // Answering false makes sax_parse stop and answer false as well.
        return false;
    }

    // Why the text was refused, once the parse has answered false.
    const std::string& problem() const { return problem_; }

private:
    // Stores a finished or just opened value where the parse stands: as the root, at the end of
    // the innermost array, or under the key just read. Returns its final address, which open()
    // keeps so that later values go straight into it.
    json* place(json&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            // Growing the array may move its elements, yet no pointer in open_ dangles: an array
            // gains no further element until the container last placed in it has closed and left
            // open_.
            parent.get_ref<json::array_t&>().push_back(std::move(v));
            return &parent.get_ref<json::array_t&>().back();
        }
        *member_ = std::move(v);
        return member_;
    }
    bool put(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json::value_t type) {
        // Tested before the push, so 256 open levels are accepted and the 257th is refused before
        // anything is stored for it.
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            problem_ = "invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        open_.push_back(place(json(type)));
        return true;
    }
    bool close() {
        // Nothing to attach here: the container has been in its parent since open().
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> open_;  // the arrays and objects being filled, innermost last
    json* member_ = nullptr;   // the value of the key just read
    std::string problem_;
};

}  // namespace

// The base class is initialised before the members, so messageFor reads path before it is moved
// into path_.
JsonError::JsonError(Kind kind, std::string path, const std::string& problem)
    : std::runtime_error(messageFor(path, problem)), kind_(kind), path_(std::move(path)) {}

// Keys are copied in unescaped, so a key "a.b" reads like two levels. At the top level the key
// stands alone, with no leading dot.
std::string jsonMemberPath(std::string_view parent, std::string_view key) {
    std::string path(parent);
    if (!path.empty()) path += '.';
    path += key;
    return path;
}

// With an empty parent, as for a top-level array, the path is just "[2]".
std::string jsonElementPath(std::string_view parent, std::size_t index) {
    std::string path(parent);
    path += '[';
    path += std::to_string(index);
    path += ']';
    return path;
}

json parseJson(std::string_view text) {
    json root;
    DepthLimitedBuilder builder(root);
    // False means a syntax error or nesting that is too deep; the builder holds the message for
    // both. The partly filled root is discarded by the throw.
    if (!json::sax_parse(text.begin(), text.end(), &builder)) throw JsonError(Kind::Syntax, {}, builder.problem());
    return root;
}

std::string encodeCompact(const json& value) { return encode(value, -1); }

// nlohmann takes a negative indent as compact, so it is raised to 0, which still puts each entry
// on its own line.
std::string encodePretty(const json& value, int indent) { return encode(value, indent < 0 ? 0 : indent); }

// A view made here is its own root, and child views copy its root_ and prefix_. An empty path is
// kept as a null pointer, so the usual top-level view allocates nothing for it.
JsonView::JsonView(const nlohmann::json& value, std::string path)
    : root_(&value),
      value_(&value),
      prefix_(path.empty() ? nullptr : std::make_shared<const std::string>(std::move(path))) {}

// Only called on the way to an error, so a search from the root is cheap enough. Iterative, since
// input can nest deeper than the stack allows.
std::string JsonView::path() const {
    std::string out = prefix_ ? *prefix_ : std::string();
    if (value_ == root_) return out;
    struct Frame {
        const nlohmann::json* node;
        json::const_iterator next;
        std::size_t index;  // of `next`, for arrays
    };
    std::vector<Frame> stack;
    stack.push_back({root_, root_->cbegin(), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!top.node->is_structured() || top.next == top.node->cend()) {
            stack.pop_back();
            continue;
        }
        const nlohmann::json* child = &*top.next;
        // Step past the child before it is pushed: push_back may reallocate the stack and leave
        // `top` dangling, and the frame must resume at the next sibling. Each frame therefore
        // stands one past the child being visited, which std::prev and index - 1 undo below.
        ++top.next;
        ++top.index;
        // Compared by address, not content, so an equal value elsewhere in the tree is not taken
        // for this one.
        if (child == value_) {
            // Each frame adds one step. For "clips[2].transition_secs" the first frame gives
            // "clips", the second has index 3 and adds "[2]", and the third adds the member name.
            for (std::size_t depth = 0; depth < stack.size(); ++depth) {
                // The child of frame `depth` is the node of frame depth + 1, or value_ itself.
                const Frame& f = stack[depth];
                auto at = std::prev(f.next);
                out = f.node->is_object() ? jsonMemberPath(out, at.key()) : jsonElementPath(out, f.index - 1);
            }
            return out;
        }
        // Scalars and empty containers have nothing inside to search.
        if (child->is_structured() && !child->empty()) stack.push_back({child, child->cbegin(), 0});
    }
    return out;  // not reached for a view made by this class
}

void JsonView::fail(Kind kind, const std::string& problem) const { throw JsonError(kind, path(), problem); }

void JsonView::requireType(json::value_t type, const char* expected) const {
    if (value_->type() == type) return;
    fail(value_->is_null() ? Kind::ValueNotFound : Kind::TypeMismatch,
         std::string("expected ") + expected + ", found " + describe(*value_));
}

std::string JsonView::asString() const {
    requireType(json::value_t::string, "a string");
    return value_->get_ref<const std::string&>();
}

bool JsonView::asBool() const {
    requireType(json::value_t::boolean, "a boolean");
    return value_->get<bool>();
}

double JsonView::asNumber() const {
    // requireType knows a single type, while numbers come in three. The value is none of them
    // here, so this call always throws.
    if (!value_->is_number()) requireType(json::value_t::number_float, "a number");
    return value_->get<double>();
}

std::int64_t JsonView::asWholeNumber(std::int64_t min, std::int64_t max) const {
    if (!value_->is_number()) requireType(json::value_t::number_float, "a whole number");
    // Always throws, through fail(), so no code after a call to it runs.
    auto outOfRange = [&] {
        fail(Kind::DataCorrupted, "expected a whole number from " + std::to_string(min) + " to " +
                                      std::to_string(max) + ", found " + value_->dump());
    };
    std::int64_t whole = 0;
    // is_number_integer() is true for unsigned values too, so they must be tested first.
    if (value_->is_number_unsigned()) {
        const auto u = value_->get<std::uint64_t>();
        // Anything above 2^63 - 1 would turn negative in the cast below.
        if (u > static_cast<std::uint64_t>(kMaxWhole)) outOfRange();
        whole = static_cast<std::int64_t>(u);
    } else if (value_->is_number_integer()) {
        whole = value_->get<std::int64_t>();
    } else {
        const double d = value_->get<double>();
        // 4.5 differs from its floor 4 and is refused here. Infinity equals its own floor, hence
        // the separate finite test. 1e30 is whole and goes on to the range test.
        if (!std::isfinite(d) || d != std::floor(d)) {
            fail(Kind::DataCorrupted, "expected a whole number, found " + value_->dump());
        }
        // [-2^63, 2^63) is exactly the doubles that convert to int64 without overflow.
        if (d < -0x1p63 || d >= 0x1p63) outOfRange();
        whole = static_cast<std::int64_t>(d);
    }
    // With min 1 and max 10, 4.0 arrives as 4 and passes, while 0 fails with "expected a whole
    // number from 1 to 10, found 0".
    if (whole < min || whole > max) outOfRange();
    return whole;
}

JsonView JsonView::asObject() const {
    requireType(json::value_t::object, "an object");
    return *this;
}

JsonView JsonView::asArray() const {
    requireType(json::value_t::array, "an array");
    return *this;
}

bool JsonView::has(std::string_view key) const {
    requireType(json::value_t::object, "an object");
    auto it = value_->find(key);
    return it != value_->end() && !it->is_null();
}

JsonView JsonView::member(std::string_view key) const {
    requireType(json::value_t::object, "an object");
    auto it = value_->find(key);
    // Thrown directly, since fail() would name this object and not the absent key.
    if (it == value_->end()) throw JsonError(Kind::KeyNotFound, jsonMemberPath(path(), key), "key not found");
    // Null is left to the typed readers so that the message says what was expected.
    return JsonView(*this, *it);
}

std::optional<JsonView> JsonView::optionalMember(std::string_view key) const {
    requireType(json::value_t::object, "an object");
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return std::nullopt;
    return JsonView(*this, *it);
}

// member() reports an absent key and the typed reader reports null or a wrong type, so the
// failures keep distinct kinds. The other required readers are chained the same way.
std::string JsonView::requireString(std::string_view key) const { return member(key).asString(); }
std::optional<std::string> JsonView::optionalString(std::string_view key) const {
    // Only an absent or null member gives nullopt; a present value of another type still throws.
    // This holds for the other optional readers too.
    if (auto m = optionalMember(key)) return m->asString();
    return std::nullopt;
}

bool JsonView::requireBool(std::string_view key) const { return member(key).asBool(); }
std::optional<bool> JsonView::optionalBool(std::string_view key) const {
    if (auto m = optionalMember(key)) return m->asBool();
    return std::nullopt;
}

double JsonView::requireNumber(std::string_view key) const { return member(key).asNumber(); }
std::optional<double> JsonView::optionalNumber(std::string_view key) const {
    if (auto m = optionalMember(key)) return m->asNumber();
    return std::nullopt;
}

std::int64_t JsonView::requireWholeNumber(std::string_view key, std::int64_t min, std::int64_t max) const {
    return member(key).asWholeNumber(min, max);
}
std::optional<std::int64_t> JsonView::optionalWholeNumber(std::string_view key, std::int64_t min,
                                                          std::int64_t max) const {
    // The bounds apply only to a value that is present; one outside them throws and does not
    // become nullopt.
    if (auto m = optionalMember(key)) return m->asWholeNumber(min, max);
    return std::nullopt;
}

JsonView JsonView::requireObject(std::string_view key) const { return member(key).asObject(); }
std::optional<JsonView> JsonView::optionalObject(std::string_view key) const {
    if (auto m = optionalMember(key)) return m->asObject();
    return std::nullopt;
}

JsonView JsonView::requireArray(std::string_view key) const { return member(key).asArray(); }
std::optional<JsonView> JsonView::optionalArray(std::string_view key) const {
    if (auto m = optionalMember(key)) return m->asArray();
    return std::nullopt;
}

std::vector<std::pair<std::string, JsonView>> JsonView::members() const {
    requireType(json::value_t::object, "an object");
    std::vector<std::pair<std::string, JsonView>> out;
    out.reserve(value_->size());
    // The keys are copies, but the views point into this object and depend on it staying in place.
    for (auto it = value_->cbegin(); it != value_->cend(); ++it) out.emplace_back(it.key(), JsonView(*this, *it));
    return out;
}

std::size_t JsonView::size() const {
    requireType(json::value_t::array, "an array");
    return value_->size();
}

JsonView JsonView::element(std::size_t index) const {
    // size() also makes the type check. The index must be tested before operator[], which does not
    // check bounds on a const array.
    const std::size_t n = size();
    if (index >= n) {
        throw JsonError(Kind::DataCorrupted, jsonElementPath(path(), index),
                        "index beyond the array's " + std::to_string(n) + " elements");
    }
    return JsonView(*this, (*value_)[index]);
}

JsonView::Elements JsonView::elements() const {
    // Checked here because the range itself does not: nlohmann would iterate an object's values,
    // or a plain number as a single element.
    requireType(json::value_t::array, "an array");
    return Elements(*this);
}

}  // namespace corvinelle::bridge
