#pragma once
// The library's integer arrays: a fixed number of signed 32-bit entries,
// zero-filled when made, every access checked against the length.
#include <cstdint>

#include "runtime/fault.hpp"
#include "runtime/object.hpp"

class IntArrayObject final : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(IntArrayObject) + 4u * static_cast<std::uint32_t>(length_); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::IntArray; }

    std::int32_t length() const { return length_; }
    std::int32_t* data() { return reinterpret_cast<std::int32_t*>(this + 1); }
    const std::int32_t* data() const { return reinterpret_cast<const std::int32_t*>(this + 1); }

    static IntArrayObject* make(std::int32_t length);

private:
    explicit IntArrayObject(std::int32_t length) : length_(length) {}
    std::int32_t length_;
};

// A reference to an integer array (empty until one is made).
class IntArray {
public:
    IntArray() = default;
    explicit IntArray(IntArrayObject* obj) : obj_(obj) {}
    // A new array of `length` entries, all 0. A negative length makes an empty array.
    static IntArray make(std::int32_t length) { return IntArray(IntArrayObject::make(length)); }

    bool empty() const { return obj_ == nullptr; }
    IntArrayObject* object() const { return obj_; }

    std::int32_t length() const { return self().length(); }

    // Checked element access. An index outside the array is reported as
    // "Array access out of bounds": the read yields 0 and a write through the
    // returned reference goes to a scratch word, never into the heap.
    std::int32_t& operator[](std::int32_t i) const {
        IntArrayObject& a = self();
        if (static_cast<std::uint32_t>(i) >= static_cast<std::uint32_t>(a.length())) return outside();
        return a.data()[i];
    }

private:
    IntArrayObject& self() const {
        if (obj_ == nullptr) fault::nullPointer();
        return *obj_;
    }
    static std::int32_t& outside();
    IntArrayObject* obj_ = nullptr;
};
