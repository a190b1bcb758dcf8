#pragma once
// Framing of the remote serial protocol: "$payload#cs" with the checksum
// (sum of the payload bytes mod 256, two hex digits), "+" and "-"
// acknowledgements, 0x03 for an interrupt between packets, "}" escapes
// (the next byte XOR 0x20) and "*" run-length encoding (the previous byte
// repeated n - 29 more times). The decoder takes bytes as they come and
// hands out events; a packet longer than the limit is dropped whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emu::debug {

struct PacketEvent {
    enum class Kind : std::uint8_t {
        packet,       // a good packet: payload decoded
        badChecksum,  // the checksum did not match (or was not hex)
        overlong,     // longer than the limit; the payload is dropped
        interrupt,    // 0x03 between packets
        ack,          // "+"
        nak,          // "-": send the last packet again
    };
    Kind kind;
    std::string payload;
};

class PacketDecoder {
public:
    explicit PacketDecoder(std::size_t limit) : limit_(limit) {}
    // Decodes bytes, appending the events they complete.
    void feed(std::string_view bytes, std::vector<PacketEvent>& events);

private:
    enum class State : std::uint8_t { idle, payload, escape, repeat, check1, check2 };
    void add(char c);

    std::size_t limit_;
    State state_ = State::idle;
    std::string payload_;
    std::uint8_t sum_ = 0;
    bool overlong_ = false;
    char check_[2] = {};
};

// A packet as sent: "$", the payload with "$", "#", "}" and "*" escaped, "#"
// and the checksum.
std::string framePacket(std::string_view payload);

// Hex helpers of the protocol.
std::string toHex(std::string_view bytes);
std::string toHex(const std::uint8_t* bytes, std::size_t count);
bool fromHex(std::string_view hex, std::vector<std::uint8_t>& out);
// A hex number of 1 to 8 digits, all of text.
bool parseHex32(std::string_view text, std::uint32_t& value);
// A register value: 4 bytes, least significant first, as 8 hex digits.
std::string registerHex(std::uint32_t value);
bool parseRegisterHex(std::string_view text, std::uint32_t& value);

}  // namespace emu::debug
