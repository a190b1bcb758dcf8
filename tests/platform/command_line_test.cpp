// The command-line library: options bound to variables, checks (its own and
// the parser's), option functions, subcommands, and what a parse comes to.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command_line/app.hpp"

namespace {

using Outcome = cmdline::Parsed::Outcome;

// The variables the options are bound to, with the values they keep when an option is not given.
// The App writes into them during the parse, so a Declared must live until the parse is over.
struct Declared {
    std::string input;
    unsigned long count = 2;
    int scale = 3;
    double speed = 0;
    std::string kind = "a", dir, port;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool quiet = false;
};

// One of each thing a program declares.
void declare(cmdline::App& app, Declared& d) {
    // Options are bound by reference to the fields of d, and the help test looks for the names,
    // ranges and defaults given here. Only --scale and --kind ask for their default to be shown,
    // so the 2 of --count does not appear.
    app.versionFlag("--version", "example 1.0");
    app.option("input", d.input, "The input").required();
    app.option("--count", d.count, "How many").check(cmdline::range(1ul, 10ul));
    app.option("--scale", d.scale, "How large").check(cmdline::range(1, 16)).showDefault();
    app.option("--speed", d.speed, "How fast");
    app.option("--kind", d.kind, "Which").showDefault().check(cmdline::member({"a", "b"}));
    // A check returns an empty string to accept the text and a message to refuse it. Clearing the
    // description with described("") takes NAME out of the help, which then lists "--dir DIR "
    // without a colon.
    const cmdline::Check notEmpty("NAME", [](const std::string& text) { return text.empty() ? "an empty name" : ""; });
    app.option("--dir", d.dir, "Where").typeName("DIR").check(notEmpty.described(""));
    // The function gets all pairs at once and answers like a check: empty for success, otherwise
    // the message. Pairs ahead of a bad one are already stored when it refuses.
    app.optionFunction<std::vector<std::pair<std::string, std::string>>>(
           "--pair",
           [&d](const std::vector<std::pair<std::string, std::string>>& pairs) -> std::string {
               for (const auto& p : pairs) {
                   if (p.first == "bad") return "expected a good word, got '" + p.first + "'";
                   d.pairs.push_back(p);
               }
               return {};
           },
           "Two words")
        .noExtraArguments();
    // With zero or one value allowed, "--port --quiet" gives --port no value and still reads
    // --quiet as an option.
    app.option("--port", d.port, "Port, or none for the default").expected(0, 1);
    // The empty group keeps the option out of the help, though it can still be given. It shares
    // d.dir with --dir, so only count tells which of them was used.
    app.option("--hidden", d.dir, "Not listed").group("");
    app.flag("--quiet", d.quiet, "Say less");
    app.footer("The footer.");
}

// args is taken by value because the program name has to go in front, where argv[0] is expected.
// That name is what the usage line prints.
cmdline::Parsed parse(cmdline::App& app, std::vector<const char*> args, bool explained = false) {
    args.insert(args.begin(), "example");
    const int argc = static_cast<int>(args.size());
    return explained ? app.parseExplained(argc, args.data()) : app.parse(argc, args.data());
}

TEST(CommandLine, MistakesAreRefusedInTheParsersWords) {
    const struct {
        std::vector<const char*> args;
        std::string message;
    } cases[] = {
        {{}, "input is required"},
        {{"in", "--count", "0"}, "--count: Value 0 not in range 1 to 10"},
        {{"in", "--count", "-1"}, "--count: Value -1 not in range 1 to 10"},
        {{"in", "--scale", "x"}, "--scale: Value x not in range 1 to 16"},
        {{"in", "--speed", "fast"}, "Could not convert: --speed = fast"},
        {{"in", "--kind", "c"}, "--kind: c not in {a,b}"},
        {{"in", "--dir", ""}, "--dir: an empty name"},
        {{"in", "--pair", "bad", "x"}, "--pair: expected a good word, got 'bad'"},
        {{"in", "--pair", "one"}, "--pair: 2 required [TEXT,TEXT] missing"},
        {{"in", "--bogus"}, "The following argument was not expected: --bogus"},
        {{"in", "--quiet=maybe"}, "Could not convert: --quiet = maybe"},
    };
    for (const auto& c : cases) {
        for (const bool explained : {false, true}) {
            // A fresh App and Declared for each parse, so that no value or count from one case
            // reaches the next.
            cmdline::App app("An example.");
            Declared d;
            declare(app, d);
            const cmdline::Parsed parsed = parse(app, c.args, explained);
            EXPECT_EQ(parsed.outcome, Outcome::refused) << c.message;
            // Only the start is compared, so a message may go on after the expected words.
            EXPECT_EQ(parsed.message.substr(0, c.message.size()), c.message) << parsed.message;
            // parseExplained adds the text meant for the user: the message and a hint at --help.
            // Plain parse leaves it empty.
            EXPECT_EQ(parsed.explanation, explained ? parsed.message + "\nRun with --help for more information.\n" : "");
        }
    }
}

TEST(CommandLine, ValuesReachTheirVariablesAndFunctions) {
    cmdline::App app("An example.");
    Declared d;
    declare(app, d);
    const cmdline::Parsed parsed =
        parse(app, {"in", "--count", "10", "--scale", "16", "--speed", "0.5", "--kind", "b", "--dir", "out", "--pair",
                    "left", "right", "--port", "--quiet"});
    // Stops here on a refusal, since the values below mean nothing unless the parse succeeded.
    ASSERT_EQ(parsed.outcome, Outcome::run) << parsed.message;
    EXPECT_EQ(d.input, "in");
    EXPECT_EQ(d.count, 10u);
    EXPECT_EQ(d.scale, 16);
    EXPECT_EQ(d.speed, 0.5);
    EXPECT_EQ(d.kind, "b");
    EXPECT_EQ(d.dir, "out");
    // The two words after --pair arrive as one pair, not as two entries.
    EXPECT_EQ(d.pairs, (std::vector<std::pair<std::string, std::string>>{{"left", "right"}}));
    EXPECT_TRUE(d.quiet);
    // --port alone: given, without a value.
    EXPECT_EQ(app.count("--port"), 1u);
    EXPECT_EQ(d.port, "");
    EXPECT_EQ(app.count("--speed"), 1u);
    // d.dir was set through --dir, yet the count of --hidden stays 0: counts belong to the option,
    // not to the variable.
    EXPECT_EQ(app.count("--hidden"), 0u);
}

TEST(CommandLine, HelpAndVersionAreShownOnStandardOutput) {
    const struct {
        const char* option;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {"--help",
         {"An example.\nUsage: example [OPTIONS] input\n", "  input TEXT REQUIRED", "--count UINT:UINT in [1 - 10]",
          "--scale INT:INT in [1 - 16]=3", "--kind TEXT:{a,b}=a", "--dir DIR ", "--pair [TEXT,TEXT] ...", "--quiet",
          "\nThe footer.\n"},
         {"DIR:", "--hidden", "example 1.0"}},
        {"--version", {"example 1.0\n"}, {"Usage"}},
    };
    for (const auto& c : cases) {
        cmdline::App app("An example.");
        Declared d;
        declare(app, d);
        // The capture covers only the parse and is ended before any check, so each case sees its
        // own output alone.
        testing::internal::CaptureStdout();
        // The required input is missing here, so help and version must be answered before required
        // options are checked.
        const cmdline::Parsed parsed = parse(app, {c.option});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(parsed.outcome, Outcome::shown) << c.option;
        for (const std::string& text : c.shown) EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;
        for (const std::string& text : c.notShown) EXPECT_EQ(out.find(text), std::string::npos) << text << " in:\n" << out;
    }
}

TEST(CommandLine, SubcommandsAreToldApartAfterTheParse) {
    const struct {
        std::vector<const char*> args;
        Outcome outcome;
        bool first, second;  // when run: which was given
        unsigned long frames;
    } cases[] = {
        {{"second", "--frames", "7"}, Outcome::run, false, true, 7},
        {{"second"}, Outcome::run, false, true, 1},
        {{"first"}, Outcome::run, true, false, 1},
        {{}, Outcome::refused, false, false, 1},
        {{"first", "second"}, Outcome::refused, false, false, 1},
        {{"second", "--frames", "0"}, Outcome::refused, false, false, 1},
        {{"first", "--frames", "7"}, Outcome::refused, false, false, 1},
    };
    for (const auto& c : cases) {
        cmdline::App app("Two things.");
        // Exactly one subcommand must be given: the cases with none and with both are refused.
        app.requireSubcommands(1);
        cmdline::App& first = app.subcommand("first", "The first");
        cmdline::App& second = app.subcommand("second", "The second");
        unsigned long frames = 1;
        // --frames belongs to second alone, which is why "first --frames 7" is refused.
        second.option("--frames", frames, "Frames").check(cmdline::range(1ul, 100ul));
        const cmdline::Parsed parsed = parse(app, c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(parsed.outcome, c.outcome) << what << ": " << parsed.message;
        // After a refusal the remaining columns are only fillers, so they are not compared.
        if (c.outcome != Outcome::run) continue;
        EXPECT_EQ(first.given(), c.first) << what;
        EXPECT_EQ(second.given(), c.second) << what;
        // The expected count is worked out from the value: 1 is the default, so a row that gave
        // "--frames 1" explicitly would be misjudged here.
        EXPECT_EQ(second.count("--frames"), c.frames != 1 ? 1u : 0u) << what;
        EXPECT_EQ(frames, c.frames) << what;
    }
}

}  // namespace
