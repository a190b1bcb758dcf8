#pragma once
// A demo object run on the test thread, without the frame loop: the library
// started on a fresh heap with its LCD bus on a controller model, and one
// update() per pass with the stepped clock moved on after it, as the desktop
// console does.
#include <cstdint>
#include <vector>

#include "board_bus.hpp"
#include "boards/host/host_board.hpp"
#include "platform/interrupts.hpp"
#include "models/lcd/lcd_controller.hpp"
#include "demo/main.hpp"
#include "boards/common/memory_budget.hpp"
#include "runtime/heap.hpp"

class DemoBench {
public:
    static constexpr std::uint32_t stepMs = 40;

    DemoBench() {
        host::thisBoard().setClock(host::ClockMode::stepped);
        host::thisBoard().setHeapSize(budget::heapBytes);
        host::thisBoard().echoSerial({});
        host::thisBoard().clearSerial();
        releaseButtons();
        host::thisBoard().bus().attach(lcd);
        host::thisBoard().bus().traceTo(nullptr);
        platform::startup();
        demo = new Main();
        gc::addRoot(&demo);
        demo->init();
    }
    ~DemoBench() {
        gc::removeRoot(&demo);
        host::thisBoard().bus().detach(lcd);
        host::thisBoard().bus().traceTo(nullptr);
        releaseButtons();
    }
    DemoBench(const DemoBench&) = delete;
    DemoBench& operator=(const DemoBench&) = delete;

    // One frame with buttons A and B held as given.
    void pass(bool a = false, bool b = false) {
        host::thisBoard().setPin(board::Pin::A, a);
        host::thisBoard().setPin(board::Pin::B, b);
        demo->update();
        host::thisBoard().advanceClock(stepMs);
    }

    static void releaseButtons() {
        host::thisBoard().setPin(board::Pin::A, false);
        host::thisBoard().setPin(board::Pin::B, false);
    }

    model::LcdController lcd;
    Main* demo = nullptr;
};
