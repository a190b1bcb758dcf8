#pragma once
// Command-line arguments from fuzz input: the bytes split at newlines, after
// the program name. Messages the parsers print go nowhere.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz {

class Arguments {
public:
    Arguments(const std::uint8_t* data, std::size_t size, const char* program) {
        words_.emplace_back(program);
        std::string word;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '\n') {
                words_.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (size != 0) words_.push_back(word);
        for (const std::string& w : words_) pointers_.push_back(w.c_str());
    }
    int argc() const { return static_cast<int>(pointers_.size()); }
    const char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

// Sends std::cout and std::cerr (where the parsers' help and errors go) to
// nothing while it lives.
class Quiet {
public:
    Quiet() : out_(std::cout.rdbuf(sink_.rdbuf())), err_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~Quiet() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }

private:
    std::ostringstream sink_;
    std::streambuf* out_;
    std::streambuf* err_;
};

}  // namespace fuzz
