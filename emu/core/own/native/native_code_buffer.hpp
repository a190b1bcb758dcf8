#pragma once
// Where translated code runs: one mapping of a bounded size, never writable
// and executable at once. It is read-execute while code runs; a new piece is
// written with the mapping read-write, then made read-execute again. When a
// piece does not fit, nothing is placed: the owner drops every translation
// (clear()) and starts again.
#include <cstddef>
#include <cstdint>

namespace emu::own::native {

class CodeBuffer {
public:
    explicit CodeBuffer(std::size_t size);
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    // False when the mapping could not be made (nothing can be placed).
    bool ok() const { return base_ != nullptr; }
    // The code copied in, executable, or null when it does not fit (or the
    // protection could not be changed).
    const void* place(const std::uint8_t* code, std::size_t size);
    // Forgets every piece: their memory is used again by the next ones.
    void clear() { used_ = 0; }
    std::size_t used() const { return used_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0, used_ = 0;
};

}  // namespace emu::own::native
