#pragma once
// The pause menu: drawn over the screen, B moves to the next item, A chooses.
#include "game/state.hpp"
#include "screen/direct.hpp"

class Game;

class MenuState final : public State {
public:
    MenuState(Game& game, const Font& font);

    std::size_t __sizeof__() const override { return sizeof(MenuState); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::MenuState || State::__instanceof__(type); }
    void __mark__(Mark step) override;

    void update() override;

    // Called as the menu opens over `previous`.
    void open(State* previous);
    State* remembered() const { return previous_; }
    std::int32_t selected() const { return selected_; }

    static constexpr std::int32_t itemCount = 2;
    static const char* const items[itemCount];  // "Continue", "Change Game"

private:
    void draw();

    Game* game_;
    const Font* font_;
    State* previous_ = nullptr;
    std::int32_t selected_ = 0;
    bool dirty_ = false;
};
