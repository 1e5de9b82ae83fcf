/*
 * Reads JSON text piece by piece as the caller asks for it, without building a tree. The methods
 * share one position, pos_, which moves forward through text_, and a nesting depth with a flag per
 * level for whether its first item is still to come. A caller opens a container with beginArray or
 * beginObject, then alternates nextElement or nextKey with reading or skipping exactly one value
 * until false comes back, and calls finish at the end. Syntax faults and wrong types throw a
 * JsonReadError with line and column.
 */
#include "engine/core/JsonReader.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace tessaline {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit.
int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes a code point as one to four bytes, the lead byte telling how many follow and each later
// byte carrying 6 bits. U+20AC becomes E2 82 AC. Surrogates must have been combined beforehand, as
// readHexEscape does.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Half a unit in the last place above FLT_MAX: from here on a double no longer rounds to a
// finite float.
constexpr double kFloatOverflow = static_cast<double>(FLT_MAX) + 0x1p103;

}  // namespace

// The base class is built first and copies reason into the message; only then is reason moved into
// its own member.
JsonReadError::JsonReadError(std::string reason, std::size_t line, std::size_t column)
    : Error(Kind::Message, reason + " at line " + std::to_string(line) + " column " + std::to_string(column)),
      reason_(std::move(reason)),
      line_(line),
      column_(column) {}

void JsonReader::failAt(std::size_t index, std::string reason) const {
    // The revealing byte belongs to the line it is on and counts in its column.
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i)
        if (text_[i] == '\n') ++line, lineStart = i + 1;
    // At the end of the text no byte is to blame, so the column is that of the last byte on the
    // line, or 0 when the line is empty.
    const std::size_t column = index < text_.size() ? index - lineStart + 1 : text_.size() - lineStart;
    throw JsonReadError(std::move(reason), line, column);
}

void JsonReader::failAtEnd(std::string reason) const { failAt(text_.size(), std::move(reason)); }

void JsonReader::skipSpace() noexcept {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

// Tells the kind of the next value from its first byte and leaves pos_ on that byte, so calling it
// again gives the same answer. The rest of the value is checked when it is read or skipped.
JsonReader::Token JsonReader::peekValue() {
    skipSpace();
    if (atEnd()) failAtEnd("EOF while parsing a value");
    const char c = peekByte();
    switch (c) {
    case '{': return Token::Object;
    case '[': return Token::Array;
    case '"': return Token::String;
    case 't':
    case 'f': return Token::Boolean;
    case 'n': return Token::Null;
    default:
        if (c == '-' || isDigit(c)) return Token::Number;
        failAt(pos_, "expected value");
    }
}

// Always throws. peekValue has already skipped the space, so start is the first byte of the
// offending value.
void JsonReader::failType(std::string_view expected) {
    const Token t = peekValue();
    const std::size_t start = pos_;
    const char* found = "";
    switch (t) {
    case Token::Object: found = "map"; break;
    case Token::Array: found = "sequence"; break;
    case Token::String: found = "string"; break;
    case Token::Number: found = "number"; break;
    case Token::Boolean: found = "boolean"; break;
    case Token::Null: found = "null"; break;
    }
    // A malformed scalar reports its own fault before the type does.
    if (t != Token::Object && t != Token::Array) skipValue();
    failAt(start, std::string("invalid type: ") + found + ", expected " + std::string(expected));
}

// Steps over the opening bracket without looking at it, so the caller must have seen it through
// peekValue. The depth is checked before first_ is indexed with it. The limit also bounds the
// recursion of skipValue.
void JsonReader::enter() {
    if (depth_ >= kMaxDepth) failAt(pos_, "recursion limit exceeded");
    ++depth_;
    first_[depth_] = true;
    ++pos_;
}

void JsonReader::beginArray() { enter(); }

// Returns true with a value due next and false once the closing bracket has been consumed, which
// also leaves the level. In "[1,2]" the first call takes nothing, the second takes the comma and
// the third the bracket.
bool JsonReader::nextElement() {
    skipSpace();
    if (atEnd()) failAtEnd("EOF while parsing a list");
    char c = peekByte();
    if (c == ']') {
        ++pos_;
        --depth_;
        return false;
    }
    // No comma is due before the first element. A stray one, as in "[,", is left for peekValue to
    // refuse.
    if (first_[depth_]) {
        first_[depth_] = false;
        return true;
    }
    if (c != ',') failAt(pos_, "expected `,` or `]`");
    ++pos_;
    skipSpace();
    if (atEnd()) failAtEnd("EOF while parsing a value");
    // Caught here because the next call would take the bracket for a regular end and let "[1,]"
    // through.
    if (peekByte() == ']') failAt(pos_, "trailing comma");
    return true;
}

void JsonReader::beginObject() { enter(); }

// Works like nextElement, but also reads the key and its colon, so on true pos_ is ready for the
// value. The key is cleared first, so one string can serve a whole object. Repeated keys are
// handed on as they come.
bool JsonReader::nextKey(std::string& key) {
    skipSpace();
    if (atEnd()) failAtEnd("EOF while parsing an object");
    char c = peekByte();
    if (c == '}') {
        // Remembers where the closing brace stood.
        close_ = pos_++;
        --depth_;
        return false;
    }
    if (first_[depth_]) {
        first_[depth_] = false;
    } else {
        if (c != ',') failAt(pos_, "expected `,` or `}`");
        ++pos_;
        skipSpace();
        if (atEnd()) failAtEnd("EOF while parsing a value");
        c = peekByte();
        if (c == '}') failAt(pos_, "trailing comma");
    }
    if (c != '"') failAt(pos_, "key must be a string");
    ++pos_;
    key.clear();
    readStringBody(key);
    // The position of the key's closing quote, taken before the space and the colon move pos_ on.
    keyEnd_ = pos_ - 1;
    skipSpace();
    if (atEnd()) failAtEnd("EOF while parsing an object");
    if (peekByte() != ':') failAt(pos_, "expected `:`");
    ++pos_;
    return true;
}

// Appends the decoded text to out and stops just past the closing quote. Stretches without escapes
// are copied in one piece.
void JsonReader::readStringBody(std::string& out) {
    // pos_ is just past the opening quote.
    for (;;) {
        const std::size_t runStart = pos_;
        while (pos_ < text_.size()) {
            // As a signed char, the bytes of non-ASCII characters would be negative and pass for
            // control characters. Unsigned, they are copied unchanged.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        out.append(text_.substr(runStart, pos_ - runStart));
        if (atEnd()) failAtEnd("EOF while parsing a string");
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c != '\\') failAt(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
        ++pos_;
        if (atEnd()) failAtEnd("EOF while parsing a string");
        switch (text_[pos_]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
            ++pos_;
            readHexEscape(out);
            // readHexEscape has already moved past its digits, so the step after the switch must
            // not run, or it would swallow the next character.
            continue;
        default: failAt(pos_, "invalid escape");
        }
        ++pos_;
    }
}

// Reads exactly four digits and leaves pos_ after them, so pos_ - 1 in the caller's errors is the
// last digit.
unsigned JsonReader::readHex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        if (atEnd()) failAtEnd("EOF while parsing a string");
        const int d = hexDigit(text_[pos_]);
        if (d < 0) failAt(pos_, "invalid escape");
        v = v << 4 | static_cast<unsigned>(d);
        ++pos_;
    }
    return v;
}

void JsonReader::readHexEscape(std::string& out) {
    // pos_ is just past "\u".
    const unsigned first = readHex4();
    // A low surrogate has no meaning without a high one before it.
    if (first >= 0xDC00 && first <= 0xDFFF) failAt(pos_ - 1, "lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        appendUtf8(out, first);
        return;
    }
    // A high surrogate must be followed at once by an escaped low one.
    for (const char want : {'\\', 'u'}) {
        if (atEnd()) failAtEnd("EOF while parsing a string");
        if (text_[pos_] != want) failAt(pos_, "unexpected end of hex escape");
        ++pos_;
    }
    const unsigned second = readHex4();
    if (second < 0xDC00 || second > 0xDFFF) failAt(pos_ - 1, "lone leading surrogate in hex escape");
    // Each half carries 10 bits. For D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    appendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
}

// First walks the token by JSON's grammar, then converts exactly that stretch. The walk refuses
// forms such as "01", "1." and "1e". pos_ must be on a minus sign or a digit.
double JsonReader::readNumber() {
    const std::size_t start = pos_;
    auto needDigit = [&] {
        if (atEnd()) failAtEnd("EOF while parsing a value");
        if (!isDigit(peekByte())) failAt(pos_, "invalid number");
    };
    auto digits = [&] {
        while (!atEnd() && isDigit(peekByte())) ++pos_;
    };
    if (peekByte() == '-') ++pos_;
    needDigit();
    if (peekByte() == '0') {
        ++pos_;
        if (!atEnd() && isDigit(peekByte())) failAt(pos_, "invalid number");
    } else {
        digits();
    }
    if (!atEnd() && peekByte() == '.') {
        ++pos_;
        needDigit();
        digits();
    }
    if (!atEnd() && (peekByte() == 'e' || peekByte() == 'E')) {
        ++pos_;
        if (!atEnd() && (peekByte() == '+' || peekByte() == '-')) ++pos_;
        needDigit();
        digits();
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    double value = 0;
    // from_chars, unlike strtod, ignores the process locale (the application sets one).
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Out of range both ways: a number too small for a double reads as zero, one too
        // large fails. Tell them apart by the decimal exponent of the leading digit.
        long exponent = 0;
        std::size_t i = token[0] == '-' ? 1 : 0;
        long intDigits = 0, leadingFractionZeros = 0;
        bool nonZeroSeen = false;
        // Counts integer digits from the first non-zero one, so that leading zeros do not add to
        // the magnitude.
        for (; i < token.size() && isDigit(token[i]); ++i)
            if (nonZeroSeen || token[i] != '0') nonZeroSeen = true, ++intDigits;
        if (i < token.size() && token[i] == '.')
            for (++i; i < token.size() && isDigit(token[i]); ++i) {
                // Once a non-zero digit was seen, further fraction digits cannot change the
                // magnitude.
                if (nonZeroSeen) continue;
                if (token[i] == '0') ++leadingFractionZeros;
                else nonZeroSeen = true;
            }
        if (i < token.size()) {  // exponent part
            ++i;
            const bool negative = token[i] == '-';
            if (token[i] == '+' || token[i] == '-') ++i;
            // The cap keeps a very long exponent from overflowing; a million is already far beyond
            // the range of a double.
            for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1'000'000L);
            if (negative) exponent = -exponent;
        }
        // For 1e400 this is 400 + 1 = 401, too large. For 0.001e-400 it is -400 - 2 = -402, which
        // reads as zero.
        const long magnitude = exponent + (intDigits > 0 ? intDigits : -leadingFractionZeros);
        if (magnitude > 0) failAt(pos_ - 1, "number out of range");
        // Keeps the sign of a negative number that vanishes.
        return token[0] == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc() || end != token.data() + token.size()) failAt(start, "invalid number");
    return value;
}

// Takes the letters after the first, which peekValue has already recognised, so "null" comes here
// as "ull". A mismatch is reported at the first wrong letter.
void JsonReader::readIdent(std::string_view rest) {
    ++pos_;  // the first letter was peeked
    for (const char want : rest) {
        if (atEnd()) failAtEnd("EOF while parsing a value");
        if (peekByte() != want) failAt(pos_, "expected ident");
        ++pos_;
    }
}

// expected describes the wanted value and is used only in the error message. failType does not
// return, so the code below runs only on a string.
std::string JsonReader::readString(std::string_view expected) {
    if (peekValue() != Token::String) failType(expected);
    ++pos_;
    std::string out;
    readStringBody(out);
    return out;
}

double JsonReader::readF64(std::string_view expected) {
    if (peekValue() != Token::Number) failType(expected);
    return readNumber();
}

float JsonReader::readF32(std::string_view expected) {
    if (peekValue() != Token::Number) failType(expected);
    const double v = readNumber();
    // A double beyond float's range would become infinite; no f32 quantity here is ever that
    // large, so refuse it rather than let an infinity reach the framing.
    if (std::fabs(v) >= kFloatOverflow) failAt(pos_ - 1, "number out of range");
    // Between FLT_MAX and kFloatOverflow the value still rounds to FLT_MAX, so that is returned
    // outright instead of converting a double outside float's range.
    if (std::fabs(v) > FLT_MAX) return v < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(v);
}

// Only a literal null gives nullopt; any other value that is not a number fails as in readF32.
std::optional<float> JsonReader::readOptionalF32(std::string_view expected) {
    if (peekValue() == Token::Null) {
        readIdent("ull");
        return std::nullopt;
    }
    return readF32(expected);
}

// Reads the value with the same methods as a real read and drops the result, so skipped parts must
// be well-formed too. Containers recurse, as deep as enter allows.
void JsonReader::skipValue() {
    switch (peekValue()) {
    case Token::String: {
        ++pos_;
        std::string ignored;
        readStringBody(ignored);
        return;
    }
    case Token::Number: readNumber(); return;
    case Token::Boolean: readIdent(peekByte() == 't' ? "rue" : "alse"); return;
    case Token::Null: readIdent("ull"); return;
    case Token::Array:
        beginArray();
        while (nextElement()) skipValue();
        return;
    case Token::Object: {
        beginObject();
        std::string key;
        while (nextKey(key)) skipValue();
        return;
    }
    }
}

// To be called after the outermost value: only white space may follow it.
void JsonReader::finish() {
    skipSpace();
    if (!atEnd()) failAt(pos_, "trailing characters");
}

}  // namespace tessaline
