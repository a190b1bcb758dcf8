#pragma once
// A check of a command-line option's value, made by the parser before the
// value is taken: a usage mistake when it fails.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class Validator;
}

namespace cmdline {

class Check {
public:
    // The check that test makes: it returns what is wrong with a value (empty:
    // nothing). --help shows description beside the option's type.
    Check(const std::string& description, std::function<std::string(const std::string&)> test);

    // The same check, shown with another description (empty: none).
    Check described(const std::string& description) const;

private:
    explicit Check(std::shared_ptr<const CLI::Validator> validator);
    std::shared_ptr<const CLI::Validator> validator_;

    friend class Option;
    template <class T>
    friend Check range(T min, T max);
    friend Check member(const std::vector<std::string>& choices);
};

// The parser's own checks, in its own words: a number of type T from min to
// max, shown as "INT in [1 - 16]" (T: int, unsigned, unsigned long or
// unsigned long long),
template <class T>
Check range(T min, T max);
// and one of the choices, shown as "{own,unicorn}".
Check member(const std::vector<std::string>& choices);

}  // namespace cmdline
