/*
 * Turns the debugger's byte stream into events, and reply payloads into framed packets with a
 * checksum. PacketDecoder::feed() keeps its state, the partial payload and the running sum between
 * calls, so a packet may arrive split over several reads; its event goes out once the second
 * checksum digit is in. framePacket() does the reverse for replies, without run-length encoding.
 * The hex functions share one digit parser, and those that parse text return false on bad input.
 */
#include "gdb_packet.hpp"

namespace emu::debug {

namespace {

// Takes both cases; -1 marks a character that is no hex digit, so callers test for a negative
// value before they combine digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char digits[] = "0123456789abcdef";

}  // namespace

// Past the limit the byte is dropped and the flag stays up until the next '$', so the packet is
// still followed to its checksum. Repeated bytes come through here too and cannot grow the payload
// further.
void PacketDecoder::add(char c) {
    if (payload_.size() >= limit_) {
        overlong_ = true;
        return;
    }
    payload_ += c;
}

void PacketDecoder::feed(std::string_view bytes, std::vector<PacketEvent>& events) {
    for (const char c : bytes) {
        // Unsigned, so that bytes from 0x80 up count as 128 to 255 even where char is signed.
        const auto u = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::idle:
            if (c == '$') {
                state_ = State::payload;
                payload_.clear();
                sum_ = 0;
                overlong_ = false;
            } else if (u == 0x03) {
                events.push_back({PacketEvent::Kind::interrupt, {}});
            } else if (c == '+') {
                events.push_back({PacketEvent::Kind::ack, {}});
            } else if (c == '-') {
                events.push_back({PacketEvent::Kind::nak, {}});
            }
            // Anything else between packets is line noise.
            break;
        case State::payload:
            if (c == '#') {
                state_ = State::check1;
                break;
            }
            if (c == '$') {  // a new packet starts: the broken one is dropped
                payload_.clear();
                sum_ = 0;
                overlong_ = false;
                break;
            }
            // The sum covers the bytes as sent: escape marks, escaped bytes and repeat counts go
            // in before decoding.
            sum_ = static_cast<std::uint8_t>(sum_ + u);
            // A '*' with nothing before it has no byte to repeat and is taken as data, which also
            // keeps back() below off an empty string.
            if (c == '}') state_ = State::escape;
            else if (c == '*' && !payload_.empty()) state_ = State::repeat;
            else add(c);
            break;
        case State::escape:
            sum_ = static_cast<std::uint8_t>(sum_ + u);
            add(static_cast<char>(u ^ 0x20u));
            state_ = State::payload;
            break;
        case State::repeat: {
            sum_ = static_cast<std::uint8_t>(sum_ + u);
            const char previous = payload_.back();
            // "0* " decodes to four zeros: the space is 32, so 3 are added to the one already
            // stored. A count byte of 29 or less adds nothing.
            const int n = static_cast<int>(u) - 29;
            for (int i = 0; i < n; ++i) add(previous);
            state_ = State::payload;
            break;
        }
        case State::check1:
            check_[0] = c;
            state_ = State::check2;
            break;
        case State::check2: {
            check_[1] = c;
            state_ = State::idle;
            const int hi = hexDigit(check_[0]), lo = hexDigit(check_[1]);
            // The checksum is tested before the length, so a damaged packet is reported as such
            // even if it was also too long.
            if (hi < 0 || lo < 0 || static_cast<std::uint8_t>(hi * 16 + lo) != sum_) {
                events.push_back({PacketEvent::Kind::badChecksum, {}});
            } else if (overlong_) {
                events.push_back({PacketEvent::Kind::overlong, {}});
            } else {
                events.push_back({PacketEvent::Kind::packet, std::move(payload_)});
            }
            payload_.clear();
            break;
        }
        }
    }
}

std::string framePacket(std::string_view payload) {
    std::string out = "$";
    std::uint8_t sum = 0;
    // "OK" becomes "$OK#9a", as 0x4F + 0x4B = 0x9A. An escaped character enters the sum as the two
    // bytes sent, which is what feed() adds up.
    const auto put = [&](char c) {
        out += c;
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    };
    for (const char c : payload) {
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            put('}');
            put(static_cast<char>(static_cast<std::uint8_t>(c) ^ 0x20u));
        } else {
            put(c);
        }
    }
    out += '#';
    out += digits[sum >> 4];
    out += digits[sum & 15];
    return out;
}

std::string toHex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string toHex(std::string_view bytes) {
    return toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An odd number of digits leaves out as it was, but a bad digit later leaves it partly filled: use
// it only after true. Empty text is valid and gives no bytes.
bool fromHex(std::string_view hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

bool parseHex32(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    std::uint32_t v = 0;
    for (const char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        // Eight digits fill the 32 bits exactly, so the shift loses nothing.
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

std::string registerHex(std::uint32_t value) {
    // Shifting makes the order independent of the host's: 0x08000123 becomes "23010008".
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return toHex(b, 4);
}

bool parseRegisterHex(std::string_view text, std::uint32_t& value) {
    std::vector<std::uint8_t> b;
    if (text.size() != 8 || !fromHex(text, b)) return false;
    value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
}

}  // namespace emu::debug
