#pragma once
// Button presses by pass number: "A@10,B@20-25,Reset@30" holds A during pass
// 10, B during passes 20 to 25 and Reset during pass 30 (passes count from 1).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/common/console.hpp"

namespace sim {

class PressScript {
public:
    struct Hold {
        std::string button;  // "A", "B", "Reset" or "Flash"
        std::uint64_t first;
        std::uint64_t last;
    };

    // Parses a script; on a mistake returns nothing and sets error to a
    // message that names the faulty item.
    static std::optional<PressScript> parse(const std::string& text, std::string& error);

    // The buttons held during pass n.
    Buttons at(std::uint64_t pass) const;
    const std::vector<Hold>& holds() const { return holds_; }

private:
    std::vector<Hold> holds_;
};

}  // namespace sim
