#pragma once
// The library's immutable strings.
//
// A literal becomes a string object that refers to the constant text in
// program memory; joining makes a character buffer and a new string object
// over it. Nothing is ever freed by the program: the collector reclaims
// strings that are no longer referenced.
#include <cstdint>

#include "runtime/object.hpp"

class CharBuffer final : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(CharBuffer) + static_cast<std::uint32_t>(length_); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::CharBuffer; }

    static CharBuffer* make(std::int32_t length);
    std::int32_t length() const { return length_; }
    char* data() { return reinterpret_cast<char*>(this + 1); }

private:
    explicit CharBuffer(std::int32_t length) : length_(length) {}
    std::int32_t length_;
};

class StringObject final : public Object {
public:
    StringObject(const char* text, std::int32_t length, CharBuffer* buffer)
        : text_(text), length_(length), buffer_(buffer) {}
    std::size_t __sizeof__() const override { return sizeof(StringObject); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::String; }
    void __mark__(Mark step) override;

    const char* text() const { return text_; }
    std::int32_t length() const { return length_; }

private:
    const char* text_;     // the characters: constant text, or buffer_'s data
    std::int32_t length_;
    CharBuffer* buffer_;   // null for a literal
};

// A reference to a string (empty when default-made).
class String {
public:
    String() = default;
    // A literal: a new string object over the constant text.
    String(const char* literal);
    explicit String(StringObject* obj) : obj_(obj) {}

    bool empty() const { return obj_ == nullptr; }
    StringObject* object() const { return obj_; }
    std::int32_t length() const;
    // Byte i of the text (checked like an array access).
    char at(std::int32_t i) const;

    friend String operator+(const String& a, const String& b);
    // Decimal text of a 32-bit integer, "-" before a negative one.
    friend String operator+(const String& a, std::int32_t n);
    // Decimal text of the low 32 bits of a 64-bit integer, read unsigned.
    friend String operator+(const String& a, std::int64_t n);

    // The decimal texts on their own, as new strings.
    static String of(std::int32_t n);
    static String of(std::int64_t n);

    friend bool operator==(const String& a, const char* text);

private:
    const StringObject& self() const;
    StringObject* obj_ = nullptr;
};
