// The collector on WebAssembly: references that live only in the module's
// locals (outside linear memory) keep their objects, and what nothing
// references is still reclaimed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/heap.hpp"
#include "runtime/int_array.hpp"
#include "runtime/string.hpp"
#include "web_board.hpp"

namespace {

// Fills the heap with garbage until it has collected `collections` times.
__attribute__((noinline)) void churnUntilCollected(std::uint32_t collections) {
    const std::uint32_t target = gc::stats().collections + collections;
    for (std::int32_t i = 0; gc::stats().collections < target; ++i) {
        String s = String("garbage ") + i;
        (void)s;
    }
}

// A new array of n entries, entry i = seed + i.
__attribute__((noinline)) IntArrayObject* filled(std::int32_t n, std::int32_t seed) {
    IntArrayObject* a = IntArrayObject::make(n);
    for (std::int32_t i = 0; i < n; ++i) a->data()[i] = seed + i;
    return a;
}

bool intact(const IntArrayObject* a, std::int32_t n, std::int32_t seed) {
    if (!gc::isLive(a) || a->length() != n) return false;
    for (std::int32_t i = 0; i < n; ++i)
        if (a->data()[i] != seed + i) return false;
    return true;
}

// Each shape keeps raw pointers in locals (never stored to memory) across
// allocations that collect, then checks the objects are whole.
bool heldInLocals() {
    IntArrayObject* a = filled(40, 1000);
    IntArrayObject* b = filled(40, 2000);
    churnUntilCollected(3);
    return intact(a, 40, 1000) && intact(b, 40, 2000);
}

bool heldAcrossALoop() {
    IntArrayObject* kept = filled(16, 7);
    bool ok = true;
    for (int round = 0; round < 20; ++round) {
        IntArrayObject* fresh = filled(16, round * 100);
        churnUntilCollected(1);
        ok = ok && intact(fresh, 16, round * 100) && intact(kept, 16, 7);
    }
    return ok;
}

// Every level of the recursion holds its own array; the deepest collects.
__attribute__((noinline)) bool heldAtEveryDepth(int depth) {
    IntArrayObject* mine = filled(8, depth * 10);
    const bool below = depth == 0 ? (churnUntilCollected(2), true) : heldAtEveryDepth(depth - 1);
    return below && intact(mine, 8, depth * 10);
}
bool heldInRecursion() { return heldAtEveryDepth(30); }

// The reference is only a parameter of a function called through a pointer.
__attribute__((noinline)) bool checkAfterChurn(IntArrayObject* a) {
    churnUntilCollected(2);
    return intact(a, 24, 55);
}
bool (*volatile indirectCheck)(IntArrayObject*) = checkAfterChurn;
bool heldAsAnArgument() { return indirectCheck(filled(24, 55)); }

// A string made of joined parts, held in a local handle.
bool heldAsAString() {
    String s = String("kept ") + std::int32_t{42} + String(" and ") + std::int32_t{-7};
    churnUntilCollected(3);
    return gc::isLive(s.object()) && s == "kept 42 and -7";
}

// Pointers whose address is taken live in linear memory, not in locals: the
// scan of the linear stack still finds them.
__attribute__((noinline)) void publish(IntArrayObject* volatile* slots, int n) {
    for (int i = 0; i < n; ++i) slots[i] = filled(12, i * 1000);
}
bool heldOnTheLinearStack() {
    IntArrayObject* volatile slots[6] = {};
    publish(slots, 6);
    churnUntilCollected(3);
    bool ok = true;
    for (int i = 0; i < 6; ++i) ok = ok && intact(slots[i], 12, i * 1000);
    return ok;
}

class Collector : public testing::Test {
protected:
    Collector() : memory_(4096) {}
    void SetUp() override {
        gc::init(memory_.data(), memory_.size());
        web::board.clearSerial();
    }
    void TearDown() override { gc::init(nullptr, 0); }

private:
    std::vector<std::uint8_t> memory_;
};

}  // namespace

TEST_F(Collector, ReferencesOnlyInLocalsKeepTheirObjects) {
    struct Case {
        const char* shape;
        bool (*run)();
    };
    for (const Case& c : {Case{"two arrays in locals", heldInLocals},
                          Case{"locals across a loop that collects", heldAcrossALoop},
                          Case{"one array at each of 31 levels of recursion", heldInRecursion},
                          Case{"a parameter of a call through a pointer", heldAsAnArgument},
                          Case{"a joined string", heldAsAString},
                          Case{"an array of slots in linear memory", heldOnTheLinearStack}}) {
        const std::uint32_t before = gc::stats().collections;
        EXPECT_TRUE(c.run()) << c.shape;
        EXPECT_GT(gc::stats().collections, before) << c.shape << ": the case must collect";
        gc::collect();  // leave nothing of this case reachable for the next
    }
    EXPECT_EQ(web::board.serialOutput(), "");
}

int finalised = 0;
class Counted final : public Object {
public:
    ~Counted() override { ++finalised; }
};

__attribute__((noinline)) void makeUnreferenced(int n) {
    for (int i = 0; i < n; ++i) new Counted();
}

TEST_F(Collector, ReclaimsWhatNothingReferences) {
    finalised = 0;
    makeUnreferenced(200);
    gc::collect();
    // The spilled registers and the linear stack may hold a few stale words.
    EXPECT_GT(finalised, 190);

    const gc::Stats before = gc::stats();
    churnUntilCollected(50);
    const gc::Stats after = gc::stats();
    // Each round makes about five objects; all but the last few are freed.
    EXPECT_GT(after.freedObjects - before.freedObjects, (after.allocations - before.allocations) * 9 / 10);
    EXPECT_LE(after.usedBytes, after.heapBytes / 2);
    EXPECT_EQ(web::board.serialOutput(), "");
}
