/*
 * Builds string objects over constant text or freshly made character buffers, and turns integers
 * into decimal text. Joining allocates one buffer for the combined length and copies both texts
 * into it; a number is first written to a stack array, then copied to a buffer of exact size.
 * Joined and decimal texts get no terminating zero, so readers must go by the length stored in the
 * string object.
 */
#include "runtime/string.hpp"

#include <cstring>

#include "platform/ram_code.hpp"
#include "runtime/fault.hpp"

BOARD_RAM_CODE CharBuffer* CharBuffer::make(std::int32_t length) {
    return new (static_cast<std::size_t>(length)) CharBuffer(length);
}

void StringObject::__mark__(Mark step) {
    Object::__mark__(step);
    // text_ points into the buffer, so the buffer must stay reachable as long as the string does;
    // a literal passes null here.
    if (step == Mark::visit) gc::reach(buffer_);
}

namespace {

// The texts of a frame's strings are a few bytes long: plain loops cost less
// than calls (see RAM_CODE_PLAIN_LOOPS).
BOARD_RAM_CODE RAM_CODE_PLAIN_LOOPS std::int32_t textLength(const char* s) {
    const char* e = s;
    while (*e != 0) ++e;
    return static_cast<std::int32_t>(e - s);
}

BOARD_RAM_CODE RAM_CODE_PLAIN_LOOPS char* copyText(char* to, const char* from, std::int32_t n) {
    for (; n > 0; --n) *to++ = *from++;
    return to;
}

BOARD_RAM_CODE String join(const char* a, std::int32_t na, const char* b, std::int32_t nb) {
    CharBuffer* buf = CharBuffer::make(na + nb);
    // The inner call returns the position just past a's text, which is where b's text begins.
    copyText(copyText(buf->data(), a, na), b, nb);
    return String(new StringObject(buf->data(), na + nb, buf));
}

// Digits of v, most significant first, into out (at least 10 bytes). Each
// digit by subtracting its power of ten: the chip has no divide instruction,
// and the numbers shown are small.
BOARD_RAM_CODE RAM_CODE_PLAIN_LOOPS std::int32_t digits(std::uint32_t v, char* out) {
    static constexpr std::uint32_t powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                               10000u,      1000u,      100u,      10u};
    std::int32_t n = 0;
    for (const std::uint32_t power : powers) {
        char digit = '0';
        while (v >= power) {
            v -= power;
            ++digit;
        }
        // Leading zeros are dropped: 305 skips the larger powers, then stores 3 and 0 here and 5
        // below.
        if (n != 0 || digit != '0') out[n++] = digit;
    }
    // The ones digit is written even when it is 0, so the value 0 gives "0".
    out[n++] = static_cast<char>('0' + v);
    return n;
}

BOARD_RAM_CODE String decimal(std::uint32_t magnitude, bool negative) {
    // Room for a sign and the ten digits of the largest magnitude.
    char text[11];
    std::int32_t n = 0;
    if (negative) text[n++] = '-';
    n += digits(magnitude, text + n);
    CharBuffer* buf = CharBuffer::make(n);
    copyText(buf->data(), text, n);
    return String(new StringObject(buf->data(), n, buf));
}

}  // namespace

BOARD_RAM_CODE String::String(const char* literal) : obj_(new StringObject(literal, textLength(literal), nullptr)) {}

const StringObject& String::self() const {
    if (obj_ == nullptr) fault::nullPointer();
    return *obj_;
}

std::int32_t String::length() const { return self().length(); }

char String::at(std::int32_t i) const {
    const StringObject& s = self();
    // A negative index becomes a large unsigned value, so one comparison covers both ends.
    if (static_cast<std::uint32_t>(i) >= static_cast<std::uint32_t>(s.length())) {
        fault::outOfBounds();
        return 0;
    }
    return s.text()[i];
}

String String::of(std::int32_t n) {
    const bool negative = n < 0;
    // The magnitude in unsigned arithmetic, so the most negative value works.
    const std::uint32_t m = negative ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    return decimal(m, negative);
}

// For example, -1 gives "4294967295" and 4294967301 gives "5".
String String::of(std::int64_t n) { return decimal(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)), false); }

BOARD_RAM_CODE String operator+(const String& a, const String& b) {
    const StringObject& x = a.self();
    const StringObject& y = b.self();
    return join(x.text(), x.length(), y.text(), y.length());
}

String operator+(const String& a, std::int32_t n) { return a + String::of(n); }
String operator+(const String& a, std::int64_t n) { return a + String::of(n); }

bool operator==(const String& a, const char* text) {
    const StringObject& s = a.self();
    const auto n = static_cast<std::size_t>(s.length());
    // The lengths are compared first, so memcmp stays inside both texts.
    return std::strlen(text) == n && std::memcmp(s.text(), text, n) == 0;
}
