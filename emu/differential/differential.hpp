#pragma once
// The own core checked against Unicorn: seeded random sequences of Thumb
// instructions of every ARMv6-M encoding class, run on both cores from the
// same random registers, flags and memory; registers, flags, memory and the
// way the sequence ended must agree. Three more kinds of sequence are
// block-length straight-line runs with the GPIO and the LCD bus on both
// cores (straight_runs.hpp, compared by straight_check.hpp): plain, changing
// a later instruction of their own, and with SysTick pending before each of
// their instructions in turn.
//
// What the short sequences leave out, and why (the architecture holds in the own core):
//   CBZ, CBNZ, IT and other Thumb-2 encodings: UNDEFINED on ARMv6-M, and
//     Unicorn's M0 model executes them; only UDF stands for the undefined
//     encodings here.
//   UNPREDICTABLE forms: CMP of two low registers or of PC in its high-
//     register form, BX/BLX with nonzero bits 2:0 or with PC, STM with its
//     base in the list but not first, empty register lists, MSR and MRS of
//     registers ARMv6-M does not have.
//   Branches through a register (BX, BLX, POP {PC}, MOV/ADD PC) to an
//     address with bit 0 clear: the architecture faults at the target
//     (INVSTATE); Unicorn's model does not; such runs are counted as left
//     out, not compared.
//   A fault in the middle of LDM, STM, PUSH or POP: the registers and
//     memory it leaves behind are not defined; only the fault is compared.
//   Self-modifying code: a quarter of the sequences run from RAM, where their
//     stores may change instructions ahead of them. Until an ISB a core may
//     fetch the old or the new instruction (the own core runs the new one,
//     Unicorn the old one to the end of its translated block), and the new
//     one may be an UNPREDICTABLE form; a run that executed a changed
//     instruction is marked (Result::selfModifying) and, when the cores
//     differ, left out.
#include <cstdint>
#include <memory>
#include <string>

namespace emu {

class DifferentialRunner {
public:
    DifferentialRunner();
    ~DifferentialRunner();
    DifferentialRunner(const DifferentialRunner&) = delete;
    DifferentialRunner& operator=(const DifferentialRunner&) = delete;

    // Empty when both cores are ready.
    const std::string& setupError() const;

    enum class Outcome : std::uint8_t { agree, disagree, excluded };
    struct Result {
        Outcome outcome = Outcome::agree;
        std::string report;  // for a disagreement: the instructions, the inputs and both results
        int instructions = 0;
        std::uint8_t endKind = 0;  // how the sequence ended (an index into endNames)
        // The sequence ran from RAM and executed an instruction that one of
        // its stores had changed (left out if the cores differ).
        bool selfModifying = false;
        int boundaries = 0;  // interrupts: the runs with SysTick due at another boundary, compared
        int lcdWords = 0;    // the kinds of straight runs: words the LCD controller took
    };
    // The kinds of sequence:
    //   random          up to 8 instructions of every class (above)
    //   straight        a block-length straight-line run (straight_runs.hpp)
    //   selfModifying   such a run in RAM that changes a later instruction of itself
    //   interrupts      a straight run with SysTick pending before each of its instructions in turn
    enum class Kind : std::uint8_t { random, straight, selfModifying, interrupts };
    static constexpr int kinds = 4;
    static const char* kindName(Kind kind);

    // Runs sequence number `seed` of the kind.
    Result run(std::uint64_t seed, Kind kind = Kind::random);

    // The own core's runs of translated code so far, and its translations
    // made (both 0 where translation is not built).
    std::uint64_t nativeRuns() const;
    std::uint64_t translations() const;

    static constexpr int endKinds = 8;
    static const char* endName(int kind);

private:
    Result runRandom(std::uint64_t seed);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emu
