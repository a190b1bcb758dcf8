#include "game/game.hpp"

#include "board.hpp"
#include "runtime/fault.hpp"
#include "runtime/heap.hpp"

constinit Game* Game::instance_ = nullptr;

Game::Game(const Font& font, State* first) : menu_(nullptr) {
    if (instance_ != nullptr) {
        fault::report("Only one Game may exist");
        board::halt();
    }
    instance_ = this;
    setState(first);
    menu_ = new MenuState(*this, font);
}

Game::~Game() {
    if (instance_ == this) instance_ = nullptr;
}

void Game::__mark__(Mark step) {
    StateMachine::__mark__(step);
    if (step == Mark::visit) gc::reach(menu_);
}

void Game::powerOn() { instance_ = nullptr; }

void Game::run() {
    for (;;) {
        step();
        crossfade_pass_end();
    }
}

// From the interrupt: one write of a word the loop only reads.
void Game::resetPressed() { menuRequests_ = menuRequests_ + 1u; }

// On the loop, after any pending switch: the menu opens over the state that
// is current now (so also over the first state, when Reset came before the
// first pass), unless it is open already.
void Game::takePostedSwitches() {
    const std::uint32_t requests = menuRequests_;
    if (requests == menuRequestsTaken_) return;
    menuRequestsTaken_ = requests;
    State* now = current();
    if (now == nullptr || now == menu_ || menu_ == nullptr) return;
    menu_->open(now);
    swapTo(menu_);
}

void Game::flashPressed() { board::restart(); }

void Game::resume(State* remembered) { swapTo(remembered); }
