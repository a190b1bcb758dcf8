// Static references of a program are roots without being registered: the
// collector scans the program's static variables. The statics below live in
// this translation unit, as a program's own would, in initialised data and
// in zeroed data, at namespace scope, in a class and in a function.
#include <gtest/gtest.h>

#include <string>

#include "heap_fixture.hpp"
#include "runtime/int_array.hpp"
#include "runtime/string.hpp"

namespace {

struct Entry {
    std::int32_t id;
    String name;
    IntArray values;
};

// Initialised data (non-zero ids): 50 entries.
Entry entries[50] = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}};

// Zeroed data.
String title;
IntArray table;

class Keeper final : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(Keeper); }
    std::int32_t tag = 0;
    static Keeper* latest;  // a class-wide object reference
};
Keeper* Keeper::latest = nullptr;

IntArray& functionLocal() {
    static IntArray kept;
    return kept;
}

__attribute__((noinline)) void fill() {
    for (std::int32_t i = 0; i < 50; ++i) {
        entries[i].id = i + 1;
        entries[i].name = String("entry ") + i;
        entries[i].values = IntArray::make(4);
        for (std::int32_t k = 0; k < 4; ++k) entries[i].values[k] = i * 10 + k;
    }
    title = String("title ") + 77;
    table = IntArray::make(64);
    for (std::int32_t i = 0; i < 64; ++i) table[i] = -i;
    Keeper::latest = new Keeper();
    Keeper::latest->tag = 4242;
    functionLocal() = IntArray::make(8);
    for (std::int32_t i = 0; i < 8; ++i) functionLocal()[i] = 1000 + i;
}

__attribute__((noinline)) void churn(int rounds) {
    for (int i = 0; i < rounds; ++i) (void)(String("garbage ") + i);
}

// Overwrites the stack below this frame, so that no stale copy of a
// reference there keeps an object alive in place of its static.
// Uninstrumented, so that the sanitizer's red zones leave no gap of old words.
__attribute__((noinline, no_sanitize("address"))) void scrubStack() {
    volatile std::uint8_t area[16384];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

__attribute__((noinline)) int intactEntries() {
    int intact = 0;
    for (std::int32_t i = 0; i < 50; ++i) {
        bool ok = entries[i].id == i + 1 && entries[i].name == ("entry " + std::to_string(i)).c_str() &&
                  entries[i].values.length() == 4;
        for (std::int32_t k = 0; ok && k < 4; ++k) ok = entries[i].values[k] == i * 10 + k;
        intact += ok;
    }
    return intact;
}

}  // namespace

// The firmware's heap size: room for the statics and for garbage between collections.
class StaticRoots : public TinyHeap {
protected:
    StaticRoots() : TinyHeap(16384) {}
};

// The checks run in functions of their own, so that the test's frame and
// registers never hold one of the references.
__attribute__((noinline)) void expectAllIntact() {
    EXPECT_EQ(intactEntries(), 50);
    EXPECT_TRUE(title == "title 77");
    ASSERT_EQ(table.length(), 64);
    for (std::int32_t i = 0; i < 64; ++i) EXPECT_EQ(table[i], -i) << i;
    ASSERT_TRUE(gc::isLive(Keeper::latest));
    EXPECT_EQ(Keeper::latest->tag, 4242);
    ASSERT_EQ(functionLocal().length(), 8);
    for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(functionLocal()[i], 1000 + i) << i;
}

// Lets go of the static object reference and collects; true when the object
// was reclaimed. Its address is kept scrambled, so that it is no reference.
__attribute__((noinline)) bool droppedObjectIsReclaimed() {
    constexpr std::uintptr_t scramble = 0x5A5A5A5Au;
    // volatile: else the compiler folds the two scrambles and keeps the
    // address itself in a register.
    volatile std::uintptr_t dropped = reinterpret_cast<std::uintptr_t>(Keeper::latest) ^ scramble;
    Keeper::latest = nullptr;
    scrubStack();
    gc::collect();
    return !gc::isLive(reinterpret_cast<const void*>(dropped ^ scramble));
}

TEST_F(StaticRoots, EveryKindOfStaticReferenceSurvivesManyCollections) {
    fill();
    scrubStack();
    const std::uint32_t before = gc::stats().collections;
    churn(20000);
    EXPECT_GT(gc::stats().collections - before, 100u);
    expectAllIntact();
    EXPECT_EQ(model::thisBoard().serialOutput(), "");

    // Once a static lets go, the object goes with the next collection.
    EXPECT_TRUE(droppedObjectIsReclaimed());
    for (Entry& e : entries) e = {0, {}, {}};
    title = String();
    table = IntArray();
    functionLocal() = IntArray();
}
