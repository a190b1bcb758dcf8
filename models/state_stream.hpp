#pragma once
// Saved state as bytes: fixed-size little-endian integers and byte runs, in
// the order a model writes them. Models that can be saved in a snapshot
// write themselves to a StateOut and read themselves back from a StateIn,
// which fails (and stays failed) when the bytes run out or a value is not
// one the model can hold. The checked reads name the field in error().
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace state {

// The unsigned integer type of the same size as T (an integer or an enum).
template <typename T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

class StateOut {
public:
    template <typename T>
    void put(T v) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        const auto u = static_cast<std::uint64_t>(static_cast<Bits<T>>(v));
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void put(bool v) { bytes_.push_back(v ? 1 : 0); }
    template <typename T, std::size_t N>
    void put(const std::array<T, N>& a) {
        for (const T& v : a) put(v);
    }
    void bytes(const std::uint8_t* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void text(const std::string& s) {
        put(static_cast<std::uint32_t>(s.size()));
        bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

class StateIn {
public:
    explicit StateIn(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    void get(T& v) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        if (!need(sizeof(T))) return;
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
        at_ += sizeof(T);
        v = static_cast<T>(static_cast<Bits<T>>(u));
    }
    void get(bool& v) {
        if (!need(1)) return;
        const std::uint8_t b = bytes_[at_++];
        if (b > 1) return invalid("a flag", b, "0 or 1");
        v = b != 0;
    }
    template <typename T, std::size_t N>
    void get(std::array<T, N>& a) {
        for (T& v : a) get(v);
    }

    // Checked reads: the value read must lie in lo..hi (an integer or an
    // enum), or have no bits set outside allowed; else the stream fails
    // with the field named.
    template <typename T>
    void get(T& v, const char* field, T lo, T hi) {
        T read{};
        get(read);
        if (!ok_) return;
        if (read < lo || read > hi)
            return invalid(field, widen(read), std::to_string(widen(lo)) + ".." + std::to_string(widen(hi)));
        v = read;
    }
    void get(bool& v, const char* field) {
        if (!need(1)) return;
        const std::uint8_t b = bytes_[at_++];
        if (b > 1) return invalid(field, b, "0 or 1");
        v = b != 0;
    }
    template <typename T>
    void bits(T& v, const char* field, T allowed) {
        static_assert(std::is_unsigned_v<T>);
        T read{};
        get(read);
        if (!ok_) return;
        if ((read & ~allowed) != 0) return invalid(field, read, "only bits of " + hexText(allowed));
        v = read;
    }
    template <typename T, std::size_t N>
    void bits(std::array<T, N>& a, const char* field, T allowed) {
        for (T& v : a) bits(v, field, allowed);
    }
    // A check of values already read (one against another): fails naming the field.
    bool check(bool fits, const char* field, const std::string& expected) {
        if (ok_ && !fits) {
            ok_ = false;
            error_ = std::string(field) + " does not fit: " + expected;
        }
        return ok_;
    }
    // Why the stream failed: empty when the bytes ran out or were left over.
    const std::string& error() const { return error_; }
    void bytes(std::uint8_t* p, std::size_t n) {
        if (!need(n) || n == 0) return;  // (an empty vector's data may be null)
        std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
    }
    void text(std::string& s) {
        std::uint32_t n = 0;
        get(n);
        if (!need(n)) return;
        s.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        at_ += n;
    }
    // Text of at most max bytes.
    void text(std::string& s, const char* field, std::uint32_t max) {
        std::uint32_t n = 0;
        get(n, field, std::uint32_t{0}, max);
        if (!need(n)) return;
        s.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        at_ += n;
    }
    // A count of items that each take at least itemBytes: fails if that many cannot be there.
    bool count(std::uint32_t& n, std::size_t itemBytes) {
        get(n);
        if (ok_ && itemBytes > 0 && n > (bytes_.size() - at_) / itemBytes) ok_ = false;
        return ok_;
    }
    // The same, at most max items.
    bool count(std::uint32_t& n, std::size_t itemBytes, const char* field, std::uint32_t max) {
        std::uint32_t read = 0;
        get(read, field, std::uint32_t{0}, max);
        if (ok_ && itemBytes > 0 && read > (bytes_.size() - at_) / itemBytes) ok_ = false;
        n = ok_ ? read : 0;
        return ok_;
    }
    bool ok() const { return ok_; }
    // The bytes do not fit what the reader expects.
    void fail() { ok_ = false; }
    // All read, nothing left over, nothing missing.
    bool done() const { return ok_ && at_ == bytes_.size(); }

private:
    bool need(std::size_t n) {
        if (!ok_ || n > bytes_.size() - at_) ok_ = false;
        return ok_;
    }
    template <typename T>
    static auto widen(T v) {
        if constexpr (std::is_enum_v<T>) return widen(static_cast<std::underlying_type_t<T>>(v));
        else if constexpr (std::is_signed_v<T>) return static_cast<long long>(v);
        else return static_cast<unsigned long long>(v);
    }
    static std::string hexText(unsigned long long v) {
        char t[24];
        std::snprintf(t, sizeof t, "0x%llX", v);
        return t;
    }
    template <typename V>
    void invalid(const char* field, V value, const std::string& expected) {
        ok_ = false;
        const auto w = widen(value);
        error_ = std::string(field) + " is " + std::to_string(w);
        if constexpr (std::is_unsigned_v<decltype(w)>)
            if (w > 9) error_ += " (" + hexText(w) + ")";
        error_ += ", not " + expected;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
    std::string error_;
};

}  // namespace state
