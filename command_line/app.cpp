// The one file of the project that includes the parser (CLI11): it is
// header-only, and every file that includes it compiles the whole parser
// again. Everything else declares its command line through app.hpp.
#include "app.hpp"

#include <iostream>
#include <new>
#include <utility>

#include <CLI/CLI.hpp>

namespace cmdline {

// The validator is built inside validator_, so the object itself needs no heap block. The parser
// wants the function first and the description second.
Check::Check(std::string description, std::function<std::string(std::string& value)> test) {
    new (validator_) CLI::Validator(std::move(test), std::move(description));
}

Check::Check(FromValidator, CLI::Validator&& validator) { new (validator_) CLI::Validator(std::move(validator)); }

Check::Check(const Check& other) { new (validator_) CLI::Validator(other.validator()); }

// The other check still holds a live, moved-from validator, which its own destructor ends later.
Check::Check(Check&& other) noexcept { new (validator_) CLI::Validator(std::move(other.validator())); }

// Each constructor builds one validator by placement new, which the compiler does not destroy with
// the array, so it is ended by hand here.
Check::~Check() { validator().~Validator(); }

CLI::Validator& Check::validator() {
    // Checked here because the header only declares CLI::Validator and cannot know its size.
    static_assert(sizeof(CLI::Validator) <= validatorSize && alignof(CLI::Validator) <= alignof(std::max_align_t),
                  "a check keeps the parser's validator in place: make its room larger");
    // The array's address does not by itself count as a pointer to the object built in it;
    // std::launder makes the access valid.
    return *std::launder(reinterpret_cast<CLI::Validator*>(validator_));
}

const CLI::Validator& Check::validator() const {
    return *std::launder(reinterpret_cast<const CLI::Validator*>(validator_));
}

// In a const method the parser's const description() is chosen, which returns a changed copy, so
// this check keeps its own text.
Check Check::described(const std::string& description) const {
    return Check(FromValidator{}, validator().description(description));
}

template <class T>
Check range(T min, T max) {
    return Check(Check::FromValidator{}, CLI::Range(min, max));
}

// The template's body is in this file only, so other files can link to just these types; a new T
// needs a line here.
template Check range<int>(int, int);
template Check range<unsigned>(unsigned, unsigned);
template Check range<unsigned long>(unsigned long, unsigned long);
template Check range<unsigned long long>(unsigned long long, unsigned long long);

Check member(std::initializer_list<const char*> choices) {
    return Check(Check::FromValidator{}, CLI::IsMember(choices));
}

// The parameter is the option's own copy, so moving its validator out leaves a check the caller
// keeps usable for further options.
Option& Option::check(Check check) {
    option_->check(std::move(check.validator()));
    return *this;
}

Option& Option::typeName(std::string name) {
    option_->type_name(std::move(name));
    return *this;
}

Option& Option::required() {
    option_->required();
    return *this;
}

Option& Option::group(const std::string& name) {
    option_->group(name);
    return *this;
}

// The parser turns the variable into text during this call, so the variable must already hold its
// default.
Option& Option::showDefault() {
    option_->capture_default_str();
    return *this;
}

Option& Option::expected(int min, int max) {
    option_->expected(min, max);
    return *this;
}

Option& Option::noExtraArguments() {
    option_->allow_extra_args(false);
    return *this;
}

// owned_ is declared before app_ and so is initialised first, which get() relies on.
App::App(std::string description) : owned_(std::make_unique<CLI::App>(std::move(description))), app_(owned_.get()) {}

// For subcommands: the parent's parser owns the CLI::App, so owned_ stays null and app_ only
// borrows.
App::App(CLI::App* app) : app_(app) {}

// Defined here, where CLI::App is complete, as the unique_ptr needs to delete it.
App::~App() = default;

// The parser keeps a reference to value and writes it during the parse, so the variable must
// outlive that.
template <class T>
Option App::option(std::string name, T& value, std::string description) {
    return Option(app_->add_option(std::move(name), value, std::move(description)));
}

template Option App::option<std::string>(std::string, std::string&, std::string);
template Option App::option<int>(std::string, int&, std::string);
template Option App::option<unsigned>(std::string, unsigned&, std::string);
template Option App::option<unsigned long>(std::string, unsigned long&, std::string);
template Option App::option<unsigned long long>(std::string, unsigned long long&, std::string);
template Option App::option<double>(std::string, double&, std::string);

template <class T>
Option App::optionFunction(std::string name, std::function<std::string(const T&)> take, std::string description) {
    // Shared, not copied, by the copies the parser makes of the function.
    auto refused = std::make_shared<const std::string>(name);
    // name is moved away here, so the copy in refused has to be made first.
    return Option(app_->add_option_function<T>(
        std::move(name),
        [take = std::move(take), refused](const T& value) {
            const std::string wrong = take(value);
            // ValidationError is a ParseError, so parse() catches it and reports a refusal. Name
            // "-n,--count" and answer "must be odd" give "-n,--count: must be odd".
            if (!wrong.empty()) throw CLI::ValidationError(*refused, wrong);
        },
        std::move(description)));
}

template Option App::optionFunction<unsigned>(std::string, std::function<std::string(const unsigned&)>, std::string);
template Option App::optionFunction<int>(std::string, std::function<std::string(const int&)>, std::string);
template Option App::optionFunction<std::vector<std::pair<std::string, std::string>>>(
    std::string, std::function<std::string(const std::vector<std::pair<std::string, std::string>>&)>, std::string);

Option App::flag(std::string name, bool& value, std::string description) {
    return Option(app_->add_flag(std::move(name), value, std::move(description)));
}

App& App::subcommand(std::string name, std::string description) {
    // The constructor is private, out of make_unique's reach. Holding pointers keeps returned
    // references valid when the vector grows.
    subcommands_.push_back(std::unique_ptr<App>(new App(app_->add_subcommand(std::move(name), std::move(description)))));
    return *subcommands_.back();
}

void App::requireSubcommands(std::size_t n) { app_->require_subcommand(static_cast<int>(n)); }

void App::footer(std::string text) { app_->footer(std::move(text)); }

void App::versionFlag(std::string name, std::string text) {
    app_->set_version_flag(std::move(name), std::move(text));
}

Parsed App::parse(int argc, const char* const* argv) { return parse(argc, argv, false); }

Parsed App::parseExplained(int argc, const char* const* argv) { return parse(argc, argv, true); }

// The outcome starts as run and changes only when the parser throws a ParseError; an exception of
// another kind passes through to the caller.
Parsed App::parse(int argc, const char* const* argv, bool explained) {
    Parsed parsed;
    try {
        app_->parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser also ends --help and --version by throwing, with exit code 0, which tells
        // them from mistakes.
        if (e.get_exit_code() == 0) {
            // --help or --version: the parser prints them on standard output.
            app_->exit(e);
            parsed.outcome = Parsed::Outcome::shown;
        } else {
            parsed.outcome = Parsed::Outcome::refused;
            // Copied into a string, since the exception and its text end with this handler.
            parsed.message = e.what();
            // The message as the parser itself prints it (its default,
            // which no program changes), with its advice.
            if (explained) parsed.explanation = CLI::FailureMessage::simple(app_, e);
        }
    }
    return parsed;
}

// A name that was never declared makes the parser throw OptionNotFound, outside the handler in
// parse().
std::size_t App::count(const std::string& name) const { return app_->count(name); }

bool App::given() const { return app_->parsed(); }

}  // namespace cmdline
