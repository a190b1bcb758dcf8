#pragma once
// A check of a command-line option's value, made by the parser before the
// value is taken: a usage mistake when it fails.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

namespace CLI {
class Validator;
}

namespace cmdline {

class Check {
public:
    // The check that test makes: it returns what is wrong with a value (empty:
    // nothing), and leaves the value as it is. --help shows description
    // beside the option's type.
    Check(std::string description, std::function<std::string(std::string& value)> test);
    Check(const Check& other);
    Check(Check&& other) noexcept;
    Check& operator=(const Check&) = delete;
    ~Check();

    // The same check, shown with another description (empty: none).
    Check described(const std::string& description) const;

private:
    // The parser's validator, kept in place: every option of every parse
    // makes its check (the command-line fuzz targets parse thousands of
    // command lines a second, and a heap block each would cost them).
    static constexpr std::size_t validatorSize = 128;
    alignas(std::max_align_t) unsigned char validator_[validatorSize];
    CLI::Validator& validator();
    const CLI::Validator& validator() const;
    struct FromValidator {};
    Check(FromValidator, CLI::Validator&& validator);

    friend class Option;
    template <class T>
    friend Check range(T min, T max);
    friend Check member(std::initializer_list<const char*> choices);
};

// The parser's own checks, in its own words: a number of type T from min to
// max, shown as "INT in [1 - 16]" (T: int, unsigned, unsigned long or
// unsigned long long),
template <class T>
Check range(T min, T max);
// and one of the choices, shown as "{own,unicorn}".
Check member(std::initializer_list<const char*> choices);

}  // namespace cmdline
