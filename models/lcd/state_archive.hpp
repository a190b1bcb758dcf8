#pragma once
// One description of a model's saved state, for saving and loading alike.
// A model lists its fields once, in order, in a state(Archive&) function:
// saving writes each field to a StateOut; loading reads it back from a
// StateIn with the checks the field names (a range, the bits allowed, a
// count's bound, a check of one value against another), which fail the
// stream with the field named. Checks do nothing when saving.
//
//   void Timer::state(state::Archive& a) {
//       a.bits(control_, "CTRL", 7u);
//       a.field(reload_, "the reload value", 1u, 0xFFFFu);
//       if (a.loading()) recompute();
//   }
//
// Saving only reads a model (saveOf takes it const); loading may leave a
// failed model half-loaded, so a machine loads into a scratch copy first.
#include <cstdint>
#include <string>
#include <vector>

#include "state_stream.hpp"

namespace state {

class Archive {
public:
    // now: the cycle count the state belongs to (a model's times are
    // checked against it). A section that holds the count sets it.
    Archive(StateOut& out, std::uint64_t now) : out_(&out), now_(now) {}
    Archive(StateIn& in, std::uint64_t now) : in_(&in), now_(now) {}

    bool loading() const { return in_ != nullptr; }
    std::uint64_t now() const { return now_; }
    void setNow(std::uint64_t now) { now_ = now; }
    // False once a loaded value did not fit (never when saving).
    bool ok() const { return in_ == nullptr || in_->ok(); }
    // Why loading failed, when a field is known.
    const std::string& error() const { return in_ != nullptr ? in_->error() : none_; }

    // An integer, enum, flag or array of them, any value.
    template <typename T>
    void field(T& v) {
        if (in_ != nullptr) in_->get(v);
        else out_->put(v);
    }
    // A value in lo..hi.
    template <typename T>
    void field(T& v, const char* name, T lo, T hi) {
        if (in_ != nullptr) in_->get(v, name, lo, hi);
        else out_->put(v);
    }
    // A flag: 0 or 1.
    void flag(bool& v, const char* name) {
        if (in_ != nullptr) in_->get(v, name);
        else out_->put(v);
    }
    // A value (or each of an array's) with no bits outside allowed.
    template <typename T, typename U>
    void bits(T& v, const char* name, U allowed) {
        if (in_ != nullptr) in_->bits(v, name, allowed);
        else out_->put(v);
    }
    // Text of at most max bytes.
    void text(std::string& s, const char* name, std::uint32_t max) {
        if (in_ != nullptr) in_->text(s, name, max);
        else out_->text(s);
    }
    // The number of items that follow, each of at least itemBytes, at most
    // max: when saving n is written as it is. False when loading failed.
    bool count(std::uint32_t& n, std::size_t itemBytes, const char* name, std::uint32_t max) {
        if (in_ != nullptr) return in_->count(n, itemBytes, name, max);
        out_->put(n);
        return true;
    }
    // A check of values already loaded: fails naming the field.
    bool check(bool fits, const char* name, const std::string& expected) {
        return in_ == nullptr || in_->check(fits, name, expected);
    }

private:
    StateOut* out_ = nullptr;
    StateIn* in_ = nullptr;
    std::uint64_t now_;
    static inline const std::string none_;
};

// A model's state as bytes. Saving goes through the same state() that loads,
// which only reads the model when saving.
template <typename Model>
std::vector<std::uint8_t> saveOf(const Model& model, std::uint64_t now) {
    StateOut out;
    Archive a(out, now);
    const_cast<Model&>(model).state(a);
    return out.take();
}

}  // namespace state
