#include "runtime/string.hpp"

#include <cstring>

#include "runtime/fault.hpp"

CharBuffer* CharBuffer::make(std::int32_t length) {
    return new (static_cast<std::size_t>(length)) CharBuffer(length);
}

void StringObject::__mark__(Mark step) {
    Object::__mark__(step);
    if (step == Mark::visit) gc::reach(buffer_);
}

namespace {

std::int32_t textLength(const char* s) { return static_cast<std::int32_t>(std::strlen(s)); }

String join(const char* a, std::int32_t na, const char* b, std::int32_t nb) {
    CharBuffer* buf = CharBuffer::make(na + nb);
    std::memcpy(buf->data(), a, static_cast<std::size_t>(na));
    std::memcpy(buf->data() + na, b, static_cast<std::size_t>(nb));
    return String(new StringObject(buf->data(), na + nb, buf));
}

// Digits of v, most significant first, into out (at least 10 bytes).
std::int32_t digits(std::uint32_t v, char* out) {
    char tmp[10];
    std::int32_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10u);
        v /= 10u;
    } while (v != 0u);
    for (std::int32_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

String decimal(std::uint32_t magnitude, bool negative) {
    char text[11];
    std::int32_t n = 0;
    if (negative) text[n++] = '-';
    n += digits(magnitude, text + n);
    CharBuffer* buf = CharBuffer::make(n);
    std::memcpy(buf->data(), text, static_cast<std::size_t>(n));
    return String(new StringObject(buf->data(), n, buf));
}

}  // namespace

String::String(const char* literal) : obj_(new StringObject(literal, textLength(literal), nullptr)) {}

const StringObject& String::self() const {
    if (obj_ == nullptr) fault::nullPointer();
    return *obj_;
}

std::int32_t String::length() const { return self().length(); }

char String::at(std::int32_t i) const {
    const StringObject& s = self();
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

String String::of(std::int64_t n) { return decimal(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)), false); }

String operator+(const String& a, const String& b) {
    const StringObject& x = a.self();
    const StringObject& y = b.self();
    return join(x.text(), x.length(), y.text(), y.length());
}

String operator+(const String& a, std::int32_t n) { return a + String::of(n); }
String operator+(const String& a, std::int64_t n) { return a + String::of(n); }

bool operator==(const String& a, const char* text) {
    const StringObject& s = a.self();
    const auto n = static_cast<std::size_t>(s.length());
    return std::strlen(text) == n && std::memcmp(s.text(), text, n) == 0;
}
