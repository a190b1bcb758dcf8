#include "cpp_source.hpp"

#include <cstdio>

namespace muximg {

std::string cppSource(const std::vector<std::uint8_t>& image) {
    std::string out =
        "// Made by muximg from two pictures: do not edit.\n"
        "#include \"imgmux.hpp\"\n"
        "\n"
        "namespace imgmux {\n"
        "\n"
        "static_assert(size == " +
        std::to_string(image.size()) +
        ");\n"
        "\n"
        "const std::uint8_t* bin() {\n"
        "    static const std::uint8_t image[size] = {\n";
    for (std::size_t i = 0; i < image.size(); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x,", image[i]);
        if (i % 16 == 0) out += "        ";
        out += byte;
        out += (i % 16 == 15 || i + 1 == image.size()) ? "\n" : "";
    }
    out +=
        "    };\n"
        "    return image;\n"
        "}\n"
        "\n"
        "}  // namespace imgmux\n";
    return out;
}

}  // namespace muximg
