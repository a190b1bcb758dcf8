#pragma once
// Writing an output file whole or not at all: the bytes go to PATH.part,
// which is renamed to PATH only when everything is written.
#include <string>
#include <string_view>

namespace muximg {

bool writeFileWhole(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace muximg
