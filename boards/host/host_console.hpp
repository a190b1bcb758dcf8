#pragma once
// The desktop console: the program's own main(), the library and the board
// run in a thread of their own, one pass of the frame loop per runPass().
// The console owns its board; the console thread runs it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "console.hpp"
#include "board_bus.hpp"
#include "host_board.hpp"
#include "lcd_controller.hpp"

namespace host {

class HostConsole final : public sim::Console {
public:
    struct Options {
        ClockMode clock = ClockMode::stepped;
        std::uint32_t stepMs = 40;           // stepped clock: time of one pass
        std::size_t heapBytes = 0;           // 0: the firmware's heap size
        // Each line the console sends on its serial port, as it ends (an
        // unfinished one when the console halts); none: kept only.
        std::function<void(const std::string& line)> serialLines;
        bool collectEveryAllocation = false;  // collector torture (runtime/heap.hpp)
        std::function<void(State&)> stateStarted;  // after a state's init()
    };

    // entry is the program's main() (or a call of it with what the
    // front-end gives the program); it runs at the first runPass() and again
    // at each restart.
    HostConsole(std::function<int()> entry, Options options);
    ~HostConsole() override;
    HostConsole(const HostConsole&) = delete;
    HostConsole& operator=(const HostConsole&) = delete;

    bool runPass(const sim::Buttons& buttons) override;
    const model::LcdController& lcd() const override { return lcd_; }
    std::uint64_t passes() const override { return passes_; }
    std::uint64_t timeMs() const override { return board_.clockMs(); }
    std::string serial() const override;

    bool halted() const { return halted_; }
    // Power-ons so far (the first start and every restart).
    std::uint32_t starts() const { return starts_; }
    // Trace of bus writes from now on (null to stop).
    void traceBus(std::vector<BusWrite>* trace) { board_.bus().traceTo(trace); }

private:
    void threadMain();
    bool powerOn();         // in the console thread: one run from power-on; false when halted
    void parkAfterPass();   // in the console thread: hand the pass over, wait
    void applyButtons();    // in the console thread: the levels runPass was given

    std::function<int()> entry_;
    Options options_;
    model::LcdController lcd_;
    Board board_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool go_ = false;        // front-end -> console: run the next pass
    bool passDone_ = true;   // console -> front-end: the pass is over
    bool stop_ = false;
    bool halted_ = false;
    bool started_ = false;
    model::PinLevels buttons_ = 0;  // levels for the next pass
    std::uint64_t passes_ = 0;
    std::uint32_t starts_ = 0;
};

}  // namespace host
