/*
 * Converts between palette text and 16 colours. Reading a file only fetches a bounded amount of
 * text and passes it to the parser, which works line by line: trim, skip blanks and comments,
 * parse, store. The first bad line ends the parse with its number in the message; too few colours
 * can be told only at the end.
 */
#include "palette_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace muximg {

namespace {

// Also drops the carriage return of a CRLF line, which is still there because the file is opened
// in binary mode. A line of nothing but spaces becomes empty.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// -1 marks a character that is no hex digit; both cases of letter are accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length test comes first, so the loop can index six characters. Two digits make a byte: "E4"
// is 14 << 4 | 4 = 228. c is set only on success.
bool parseColour(const std::string& text, Rgb& c) {
    if (text.size() != 6) return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hexDigit(text[static_cast<std::size_t>(i)])) < 0) return false;
    c = Rgb{static_cast<std::uint8_t>(v[0] << 4 | v[1]), static_cast<std::uint8_t>(v[2] << 4 | v[3]),
            static_cast<std::uint8_t>(v[4] << 4 | v[5])};
    return true;
}

// A line as quoted in a message: at most 40 characters.
std::string quoted(const std::string& text) {
    return "'" + (text.size() <= 40 ? text : text.substr(0, 40) + "...") + "'";
}

}  // namespace

bool readPaletteFile(const std::string& path, Palette& palette, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read palette file (" + std::strerror(errno) + ")";
        return false;
    }
    // Reads one byte past the limit, so that a larger file (or an endless
    // device) is refused without being read whole.
    std::string content(maxPaletteFileBytes + 1, '\0');
    // A file shorter than the buffer sets the end and fail bits but not bad, so it is no error
    // here; gcount tells how much arrived.
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    // Cuts off the unused zero bytes, which would otherwise be parsed as text.
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > maxPaletteFileBytes) {
        error = path + ": larger than " + std::to_string(maxPaletteFileBytes / 1024) + " KB, not a palette file";
        return false;
    }
    return parsePaletteText(content, path, palette, error);
}

bool parsePaletteText(const std::string& content, const std::string& path, Palette& palette, std::string& error) {
    std::istringstream in(content);
    std::string line;
    int lineNumber = 0;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        // Counts skipped lines too, so that messages give the line's place in the file.
        ++lineNumber;
        const std::string text = trim(line);
        // Tested after trimming, so an indented '#' starts a comment as well. A colour written as
        // "#E4DEDC" is therefore skipped, not parsed.
        if (text.empty() || text[0] == '#') continue;
        Rgb c{};
        if (!parseColour(text, c)) {
            error = path + ":" + std::to_string(lineNumber) + ": expected a colour as six hex digits RRGGBB, got " +
                    quoted(text);
            return false;
        }
        // Tested before storing: a 17th colour is refused here and never written past the end of
        // the array.
        if (count == palette.size()) {
            error = path + ":" + std::to_string(lineNumber) + ": more than 16 colours in palette file";
            return false;
        }
        // Writes straight into the caller's palette, so after a later error it may be partly
        // changed.
        palette[count++] = c;
    }
    if (count != palette.size()) {
        error = path + ": palette file has " + std::to_string(count) + " colours; it needs exactly 16";
        return false;
    }
    return true;
}

std::string paletteText(const Palette& palette) {
    std::string out;
    for (const Rgb& c : palette) {
        // Six digits and the terminating zero need 7 bytes.
        char line[8];
        std::snprintf(line, sizeof line, "%02X%02X%02X", c.r, c.g, c.b);
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace muximg
