// The one file of the project that includes the parser (CLI11): it is
// header-only, and every file that includes it compiles the whole parser
// again. Everything else declares its command line through app.hpp.
#include "app.hpp"

#include <iostream>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

namespace cmdline {

Check::Check(const std::string& description, std::function<std::string(const std::string&)> test)
    : validator_(std::make_shared<const CLI::Validator>(
          [test = std::move(test)](std::string& value) { return test(value); }, description)) {}

Check::Check(std::shared_ptr<const CLI::Validator> validator) : validator_(std::move(validator)) {}

Check Check::described(const std::string& description) const {
    return Check(std::make_shared<const CLI::Validator>(validator_->description(description)));
}

template <class T>
Check range(T min, T max) {
    return Check(std::make_shared<const CLI::Validator>(CLI::Range(min, max)));
}

template Check range<int>(int, int);
template Check range<unsigned>(unsigned, unsigned);
template Check range<unsigned long>(unsigned long, unsigned long);
template Check range<unsigned long long>(unsigned long long, unsigned long long);

Check member(const std::vector<std::string>& choices) {
    return Check(std::make_shared<const CLI::Validator>(CLI::IsMember(choices)));
}

Option& Option::check(const Check& check) {
    option_->check(*check.validator_);
    return *this;
}

Option& Option::typeName(const std::string& name) {
    option_->type_name(name);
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

App::App(const std::string& description) : owned_(std::make_unique<CLI::App>(description)), app_(owned_.get()) {}

App::App(CLI::App* app) : app_(app) {}

App::~App() = default;

template <class T>
Option App::option(const std::string& name, T& value, const std::string& description) {
    return Option(app_->add_option(name, value, description));
}

template Option App::option<std::string>(const std::string&, std::string&, const std::string&);
template Option App::option<int>(const std::string&, int&, const std::string&);
template Option App::option<unsigned>(const std::string&, unsigned&, const std::string&);
template Option App::option<unsigned long>(const std::string&, unsigned long&, const std::string&);
template Option App::option<unsigned long long>(const std::string&, unsigned long long&, const std::string&);
template Option App::option<double>(const std::string&, double&, const std::string&);

template <class T>
Option App::optionFunction(const std::string& name, std::function<std::string(const T&)> take,
                           const std::string& description) {
    return Option(app_->add_option_function<T>(
        name,
        [take = std::move(take), name](const T& value) {
            const std::string wrong = take(value);
            if (!wrong.empty()) throw CLI::ValidationError(name, wrong);
        },
        description));
}

template Option App::optionFunction<unsigned>(const std::string&, std::function<std::string(const unsigned&)>,
                                              const std::string&);
template Option App::optionFunction<int>(const std::string&, std::function<std::string(const int&)>, const std::string&);
template Option App::optionFunction<std::vector<std::pair<std::string, std::string>>>(
    const std::string&, std::function<std::string(const std::vector<std::pair<std::string, std::string>>&)>,
    const std::string&);

Option App::flag(const std::string& name, bool& value, const std::string& description) {
    return Option(app_->add_flag(name, value, description));
}

App& App::subcommand(const std::string& name, const std::string& description) {
    subcommands_.push_back(std::unique_ptr<App>(new App(app_->add_subcommand(name, description))));
    return *subcommands_.back();
}

void App::requireSubcommands(std::size_t n) { app_->require_subcommand(static_cast<int>(n)); }

void App::footer(const std::string& text) { app_->footer(text); }

void App::versionFlag(const std::string& name, const std::string& text) { app_->set_version_flag(name, text); }

Parsed App::parse(int argc, const char* const* argv) {
    Parsed parsed;
    try {
        app_->parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help or --version: the parser prints them on standard output.
            app_->exit(e);
            parsed.outcome = Parsed::Outcome::shown;
        } else {
            parsed.outcome = Parsed::Outcome::refused;
            parsed.message = e.what();
            // The message as the parser itself prints it, with its advice.
            std::ostringstream explained;
            app_->exit(e, std::cout, explained);
            parsed.explanation = explained.str();
        }
    }
    return parsed;
}

std::size_t App::count(const std::string& name) const { return app_->count(name); }

bool App::given() const { return app_->parsed(); }

}  // namespace cmdline
