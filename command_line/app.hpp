#pragma once
// A program's command line: its options, flags and subcommands, each bound
// to a variable or a function, and the parse of argv into them. Every
// program of the project declares its command line with this; the parser
// behind it is compiled once, in app.cpp.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cmdline {

// One declared option, to say more about it; each call returns the option.
class Option {
public:
    Option& check(Check check);
    // The value's name in --help in place of its type's ("DIR").
    Option& typeName(std::string name);
    Option& required();
    // The heading --help lists the option under; empty: not listed.
    Option& group(const std::string& name);
    // --help shows the variable's value before the parse as the default.
    Option& showDefault();
    // The option takes from min to max values (0: it may stand alone).
    Option& expected(int min, int max);
    // The option takes its values and no more, leaving later words to the
    // positional arguments.
    Option& noExtraArguments();

private:
    friend class App;
    explicit Option(CLI::Option* option) : option_(option) {}
    CLI::Option* option_;
};

// What the parse of a command line came to.
struct Parsed {
    enum class Outcome {
        run,      // every option read: the program goes on
        shown,    // --help or --version, printed on standard output
        refused,  // a usage mistake
    };
    Outcome outcome = Outcome::run;
    std::string message;      // refused: what is wrong, on one line
    std::string explanation;  // refused, by parseExplained: the message and the advice to see --help, as lines
};

class App {
public:
    // A program's command line; description heads its --help.
    explicit App(std::string description);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // An option (a name that starts with '-') or a positional argument that
    // stores its value in value. T: std::string, int, unsigned, unsigned
    // long, unsigned long long or double.
    // (Names and texts are taken by value and moved on: no copy of each.)
    template <class T>
    Option option(std::string name, T& value, std::string description);
    // An option whose value goes to take, which returns what is wrong with
    // it (empty: nothing), refused as "NAME: WHAT". T: unsigned, int, or a
    // list of pairs of words.
    template <class T>
    Option optionFunction(std::string name, std::function<std::string(const T&)> take, std::string description);
    // A flag: value is set when it is given.
    Option flag(std::string name, bool& value, std::string description);

    // A subcommand, with options of its own.
    App& subcommand(std::string name, std::string description);
    // Exactly n of the subcommands must be given.
    void requireSubcommands(std::size_t n);

    // The text at the end of --help.
    void footer(std::string text);
    // An option that prints text and stops, as --help does.
    void versionFlag(std::string name, std::string text);

    // Reads argv into the options (--help and --version are printed here).
    Parsed parse(int argc, const char* const* argv);
    // The same, with the refusal's explanation as the parser prints it.
    Parsed parseExplained(int argc, const char* const* argv);

    // After the parse: how many times the option was given (0: not given).
    std::size_t count(const std::string& name) const;
    // After the parse: whether this subcommand was given.
    bool given() const;

private:
    explicit App(CLI::App* app);
    Parsed parse(int argc, const char* const* argv, bool explained);
    std::unique_ptr<CLI::App> owned_;
    CLI::App* app_;
    std::vector<std::unique_ptr<App>> subcommands_;
};

}  // namespace cmdline
