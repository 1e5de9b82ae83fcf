#pragma once

// Checked reading and writing of the application's JSON forms (engine records, look and lens
// settings, the project document). Every failure is a JsonError whose message starts with the key
// path of the offending value, so a user-facing report can say which entry of a file is wrong.
//
// Read input through JsonView, never through nlohmann's get<>() conversions: get<int64_t>()
// truncates 4.5 to 4 and get<std::string>() throws nlohmann's own exception types.
//
// Threads: no state; any thread may call.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinelle::bridge {

class JsonError : public std::runtime_error {
public:
    enum class Kind {
        TypeMismatch,   // a value of another JSON type ("expected a number, found a string")
        ValueNotFound,  // a required value that is null
        KeyNotFound,    // a required key that is absent
        DataCorrupted,  // the right JSON type but an unusable value: 4.5 for a whole number, an unknown text
        Syntax,         // text that is not JSON, or not UTF-8
        Unencodable,    // a value with no JSON text: a non-finite number, a string that is not UTF-8
    };

    // The message is "path: problem", or the problem alone when the path is empty (the top level).
    JsonError(Kind kind, std::string path, const std::string& problem);

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }

private:
    Kind kind_;
    std::string path_;
};

// Key paths as they appear in messages: "clips", "clips[2]", "clips[2].transition_secs".
std::string jsonMemberPath(std::string_view parent, std::string_view key);
std::string jsonElementPath(std::string_view parent, std::size_t index);

// Arrays and objects nest at most this deep in a parsed text. No form of ours comes near it, and
// a parsed value is walked recursively (copies, comparison, writing), so hostile nesting is
// refused before it can exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

// Parses UTF-8 JSON text. Syntax errors, invalid UTF-8 and nesting deeper than kMaxJsonDepth
// become JsonError (Kind::Syntax) with nlohmann's position text; nlohmann's exceptions never
// escape.
nlohmann::json parseJson(std::string_view text);

// Compact text (no spaces). Throws JsonError (Kind::Unencodable, naming the path) for a NaN or
// infinite number, which nlohmann would silently write as null, and for a string or key that is
// not valid UTF-8.
std::string encodeCompact(const nlohmann::json& value);
// The same refusals, written with `indent` spaces per level.
std::string encodePretty(const nlohmann::json& value, int indent = 2);

// A borrowed JSON value and where it sits. The viewed json must outlive the view and stay
// unchanged while views of it exist. A view is two pointers and a shared prefix: the key path is
// worked out only when a message needs it, so reading large arrays allocates nothing per element.
class JsonView {
public:
    static constexpr std::int64_t kMinWhole = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t kMaxWhole = std::numeric_limits<std::int64_t>::max();

    // `path` is where `value` sits in a larger form (for readers of nested settings), or empty.
    explicit JsonView(const nlohmann::json& value, std::string path = {});

    const nlohmann::json& json() const noexcept { return *value_; }
    std::string path() const;
    bool isNull() const noexcept { return value_->is_null(); }

    // The value itself. Null fails as ValueNotFound, another type as TypeMismatch.
    std::string asString() const;
    bool asBool() const;
    double asNumber() const;  // any JSON number
    // A number with no fraction inside [min, max]: 4 and 4.0 pass; 4.5, 1e30 and 2^64 fail
    // (DataCorrupted).
    std::int64_t asWholeNumber(std::int64_t min = kMinWhole, std::int64_t max = kMaxWhole) const;
    JsonView asObject() const;
    JsonView asArray() const;

    // Members of an object; each fails as TypeMismatch when this value is not an object.
    // Required readers fail on an absent key (KeyNotFound) or null (ValueNotFound); optional
    // readers treat both as absent.
    bool has(std::string_view key) const;  // present and not null
    JsonView member(std::string_view key) const;
    std::optional<JsonView> optionalMember(std::string_view key) const;

    std::string requireString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    bool requireBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    double requireNumber(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::int64_t requireWholeNumber(std::string_view key, std::int64_t min = kMinWhole,
                                    std::int64_t max = kMaxWhole) const;
    std::optional<std::int64_t> optionalWholeNumber(std::string_view key, std::int64_t min = kMinWhole,
                                                    std::int64_t max = kMaxWhole) const;
    JsonView requireObject(std::string_view key) const;
    std::optional<JsonView> optionalObject(std::string_view key) const;
    JsonView requireArray(std::string_view key) const;
    std::optional<JsonView> optionalArray(std::string_view key) const;

    // All members of an object in key order, for maps keyed by text.
    std::vector<std::pair<std::string, JsonView>> members() const;

    // Elements of an array; each fails as TypeMismatch when this value is not an array.
    class Elements;
    std::size_t size() const;
    JsonView element(std::size_t index) const;  // index < size(), else DataCorrupted
    // A range over the elements, made one view at a time: `for (const JsonView& e : a.elements())`.
    Elements elements() const;

    // Fails with this view's path: for checks the readers above cannot express.
    [[noreturn]] void fail(JsonError::Kind kind, const std::string& problem) const;

private:
    JsonView(const JsonView& parent, const nlohmann::json& child)
        : root_(parent.root_), value_(&child), prefix_(parent.prefix_) {}
    void requireType(nlohmann::json::value_t type, const char* expected) const;

    const nlohmann::json* root_;   // the value the view chain started from
    const nlohmann::json* value_;  // somewhere inside *root_ (or root_ itself)
    std::shared_ptr<const std::string> prefix_;  // path of *root_; null when empty
};

class JsonView::Elements {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = JsonView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = JsonView;

        iterator(const JsonView* parent, nlohmann::json::const_iterator at) : parent_(parent), at_(at) {}
        JsonView operator*() const { return JsonView(*parent_, *at_); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        void operator++(int) { ++at_; }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const JsonView* parent_;
        nlohmann::json::const_iterator at_;
    };

    explicit Elements(const JsonView& array) : array_(array) {}
    iterator begin() const { return iterator(&array_, array_.value_->cbegin()); }
    iterator end() const { return iterator(&array_, array_.value_->cend()); }
    std::size_t size() const { return array_.value_->size(); }

private:
    JsonView array_;  // a copy, so the range outlives the view it came from
};

}  // namespace corvinelle::bridge
