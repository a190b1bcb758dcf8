#include "game/game.hpp"

#include "board.hpp"
#include "frontend_hooks.hpp"
#include "runtime/fault.hpp"
#include "runtime/heap.hpp"

constinit Game* Game::instance_ = nullptr;

Game::Game(const Font& font, State* first) : menu_(nullptr) {
    if (instance_ != nullptr) {
        fault::report("Only one Game may exist");
        board::halt();
    }
    instance_ = this;
    gc::addRoot(&instance_);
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

void Game::powerOn() {
    gc::removeRoot(&instance_);
    instance_ = nullptr;
}

void Game::run() {
    for (;;) {
        step();
        crossfade_pass_end();
    }
}

void Game::resetPressed() {
    State* now = current();
    if (now == menu_ || menu_ == nullptr) return;
    menu_->open(now);
    swapTo(menu_);
}

void Game::flashPressed() { board::restart(); }

void Game::resume(State* remembered) { swapTo(remembered); }
