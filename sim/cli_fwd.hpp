#pragma once
// The command-line parser's types, declared only: CLI11 is header-only, and
// every file that includes it compiles the whole parser again, so headers
// name its types without including it.
namespace CLI {
class App;
class Validator;
}  // namespace CLI
