#pragma once
// A peripheral block on the bus: registers at offsets from its base.
#include <cstdint>

namespace emu {

class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual const char* name() const = 0;
    // Back to the state after a reset.
    virtual void reset() = 0;
    // A load or store of size bytes (1, 2 or 4) at offset. False when there
    // is no register there, or none of that size: the machine reports the
    // access as unmodelled.
    virtual bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) = 0;
    virtual bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) = 0;
};

}  // namespace emu
