/*
 * Bumps used_ through one mapping, switching the protection of the whole of it around each copy,
 * so place() must not be called while code in it is running.
 */
#include "native_code_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace emu::own::native {

CodeBuffer::CodeBuffer(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    size_ = (size + page - 1) / page * page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        size_ = 0;
        return;
    }
    base_ = static_cast<std::uint8_t*>(p);
}

CodeBuffer::~CodeBuffer() {
    if (base_ != nullptr) munmap(base_, size_);
}

const void* CodeBuffer::place(const std::uint8_t* code, std::size_t size) {
    constexpr std::size_t align = 64;  // each piece on a cache line of its own
    const std::size_t at = (used_ + align - 1) / align * align;
    // at is tested first, or size_ - at would wrap.
    if (base_ == nullptr || size == 0 || at > size_ || size > size_ - at) return nullptr;
    if (mprotect(base_, size_, PROT_READ | PROT_WRITE) != 0) return nullptr;
    std::memcpy(base_ + at, code, size);
    if (mprotect(base_, size_, PROT_READ | PROT_EXEC) != 0) return nullptr;
    // Moved last: a piece that fails takes no space.
    used_ = at + size;
    return base_ + at;
}

}  // namespace emu::own::native
