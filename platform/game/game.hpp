#pragma once
// The game: the state machine that the frame loop runs, with the pause menu.
#include "game/menu_state.hpp"
#include "game/state_machine.hpp"
#include "screen/font.hpp"

class Game final : public StateMachine {
public:
    // Makes the one game of the program with `first` as the state to start
    // with, wires the button interrupts and creates the pause menu with the
    // same font. A second game is refused: the runtime reports it and halts.
    Game(const Font& font, State* first);
    ~Game() override;

    std::size_t __sizeof__() const override { return sizeof(Game); }
    bool __instanceof__(std::int32_t type) const override { return type == TypeId::Game || StateMachine::__instanceof__(type); }
    void __mark__(Mark step) override;

    // The frame loop: one step() after another. Never returns.
    [[noreturn]] void run();

    // The game of the program, or null before it is made.
    static Game* instance() { return instance_; }
    // Power-on state: no game yet (a restart without reloading memory).
    static void powerOn();

    // Button interrupts. Reset asks for the pause menu: the loop opens it
    // over the current state at its next pass (a running update finishes
    // first). Flash restarts.
    void resetPressed();
    static void flashPressed();

    // The pause menu's "Continue" (from the loop): puts the remembered state back.
    void resume(State* remembered);

    MenuState* menu() const { return menu_; }

protected:
    void takePostedSwitches() override;

private:
    MenuState* menu_;
    // Reset presses: counted by the interrupt, which writes nothing else; the
    // loop compares the count (one load) with the presses it has taken.
    volatile std::uint32_t menuRequests_ = 0;
    std::uint32_t menuRequestsTaken_ = 0;
    static Game* instance_;
};
