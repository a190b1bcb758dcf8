// The runtime: collector, strings, integer arrays and their faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "heap_fixture.hpp"
#include "model_board.hpp"
#include "runtime/int_array.hpp"
#include "runtime/string.hpp"

namespace {

// An object with one reference, kept alive only through its __mark__.
class Holder final : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(Holder); }
    void __mark__(Mark step) override {
        Object::__mark__(step);
        if (step == Mark::visit) gc::reach(held.object());
    }
    IntArray held;
};

int finalised = 0;
class Counted final : public Object {
public:
    ~Counted() override { ++finalised; }
};

Holder* root = nullptr;

__attribute__((noinline)) void makeHeldArray() {
    root = new Holder();
    root->held = IntArray::make(32);
    for (std::int32_t i = 0; i < 32; ++i) root->held[i] = i * 7;
}

__attribute__((noinline)) void churn(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        String s = String("n=") + i;
        (void)s;
    }
}

}  // namespace

using Collector = TinyHeap;

TEST_F(Collector, KeepsWhatMarkReachesFromARoot) {
    gc::addRoot(&root);
    makeHeldArray();
    churn(3000);  // many collections; freed blocks are reused and zero-filled
    EXPECT_GT(gc::stats().collections, 5u);
    ASSERT_EQ(root->held.length(), 32);
    for (std::int32_t i = 0; i < 32; ++i) EXPECT_EQ(root->held[i], i * 7) << i;
    gc::removeRoot(&root);
    root = nullptr;
}

TEST_F(Collector, ReclaimsUnreachableStringsWithinABoundedHeap) {
    churn(10000);
    const gc::Stats s = gc::stats();
    // Each round makes a literal, a decimal text (buffer + string) and a
    // joined string (buffer + string): five objects.
    EXPECT_GE(s.allocations, 50000u);
    EXPECT_GT(s.collections, 0u);
    EXPECT_GT(s.freedObjects, 45000u);
    EXPECT_LE(s.usedBytes, s.heapBytes);
    EXPECT_EQ(model::thisBoard().serialOutput(), "");
}

TEST_F(Collector, FinalisesWhatItFrees) {
    finalised = 0;
    for (int i = 0; i < 2000; ++i) new Counted();
    gc::collect();
    EXPECT_GT(finalised, 1900);  // a few may stay behind in stale stack words
}

TEST_F(Collector, StackReferencesKeepObjects) {
    String kept = String("kept ") + 42;
    IntArray array = IntArray::make(10);
    array[9] = 99;
    churn(2000);
    EXPECT_TRUE(kept == "kept 42");
    EXPECT_EQ(array[9], 99);
}

TEST_F(Collector, OutOfMemoryIsReportedAndHalts) {
    const bool halted = model::runCatchingHalt([] { (void)IntArray::make(10000); });
    EXPECT_TRUE(halted);
    EXPECT_EQ(model::thisBoard().serialOutput(), "Out of memory\n");
}

namespace {

// A heap object with one reference, for chains and cycles.
class Node final : public Object {
public:
    explicit Node(std::int32_t n) : id(n) {}
    std::size_t __sizeof__() const override { return sizeof(Node); }
    void __mark__(Mark step) override {
        Object::__mark__(step);
        if (step == Mark::visit) gc::reach(next);
    }
    std::int32_t id;
    Node* next = nullptr;
};

constexpr int nodeCount = 4;
Node* chainRoot = nullptr;  // a static: a root
// The nodes' addresses, inverted so that they are no references themselves.
std::array<std::uintptr_t, nodeCount> hidden{};

Node* node(int i) { return reinterpret_cast<Node*>(~hidden[static_cast<std::size_t>(i)]); }

// Nodes 0 to 3 in address order. The root leads through order[0], ...,
// order[reached - 1] (closed into a cycle when asked); the other nodes form a
// chain of their own that ends in order[0], so unreachable nodes point at
// reachable ones.
__attribute__((noinline)) void buildChains(const std::array<int, nodeCount>& order, int reached, bool cycle) {
    Node* made[nodeCount];
    for (int i = 0; i < nodeCount; ++i) made[i] = new Node(i);
    for (int i = 0; i < nodeCount; ++i) hidden[static_cast<std::size_t>(i)] = ~reinterpret_cast<std::uintptr_t>(made[i]);
    for (int k = 0; k + 1 < reached; ++k) made[order[k]]->next = made[order[k + 1]];
    if (cycle && reached > 1) made[order[reached - 1]]->next = made[order[0]];
    for (int k = reached; k + 1 < nodeCount; ++k) made[order[k]]->next = made[order[k + 1]];
    if (reached < nodeCount) made[order[nodeCount - 1]]->next = made[order[0]];
    chainRoot = made[order[0]];
    for (Node*& n : made) *const_cast<Node* volatile*>(&n) = nullptr;
}

// Uninstrumented, so that the sanitizer's red zones leave no gap of old words.
__attribute__((noinline, no_sanitize("address"))) void scrubStack() {
    volatile std::uint8_t area[16384];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

}  // namespace

// One case on a heap of its own. Nothing here holds a node's address before
// the collection: the nodes are made in a function of their own and the
// stack below is scrubbed.
__attribute__((noinline)) void collectChainsAndCheck(const std::array<int, nodeCount>& order, int reached, bool cycle) {
    std::vector<std::uint8_t> memory(4096);
    gc::init(memory.data(), memory.size());
    buildChains(order, reached, cycle);
    scrubStack();
    gc::collect();
    for (int i = 0; i + 1 < nodeCount; ++i) ASSERT_LT(node(i), node(i + 1)) << "nodes in address order";
    EXPECT_EQ(chainRoot, node(order[0]));
    for (int k = 0; k < nodeCount; ++k) {
        const Node* n = node(order[k]);
        EXPECT_EQ(gc::isLive(n), k < reached) << "node " << order[k];
        if (k >= reached) continue;
        EXPECT_EQ(n->id, order[k]);
        const Node* want = k + 1 < reached ? node(order[k + 1]) : (cycle && reached > 1 ? node(order[0]) : nullptr);
        EXPECT_EQ(n->next, want) << "node " << order[k];
    }
    EXPECT_EQ(gc::stats().freedObjects, static_cast<std::uint32_t>(nodeCount - reached));
    chainRoot = nullptr;
    gc::init(nullptr, 0);
}

// Chains whose blocks lie in every order in the heap (all 24 orders of four
// blocks, with 1 to 4 of them reachable, open or closed into a cycle): a full
// collection keeps exactly the reachable blocks, with their references. A
// collector that visits the heap once in address order loses the blocks that
// a later block refers back to.
// Not on WebAssembly: there the scan also reads the locals that the running
// frames spill when they are unwound, and a spilled local may still hold an
// old node's address, so a block may be kept that nothing reaches (the wasm
// collector tests check that every real root is found).
#if !defined(__wasm__)
TEST(CollectorOrder, KeepsExactlyWhatIsReachableWhateverTheOrderInTheHeap) {
    std::array<int, nodeCount> order{0, 1, 2, 3};
    do {
        for (int reached = 1; reached <= nodeCount; ++reached) {
            for (const bool cycle : {false, true}) {
                std::string name = "order";
                for (int i : order) {
                    name += ' ';
                    name += std::to_string(i);
                }
                name += ", ";
                name += std::to_string(reached);
                name += cycle ? " reachable, cycle" : " reachable";
                SCOPED_TRACE(name);
                // Clears what the previous case left where this one's frames go.
                scrubStack();
                collectChainsAndCheck(order, reached, cycle);
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}
#endif

using Strings = TinyHeap;

TEST_F(Strings, DecimalTexts) {
    struct Case32 {
        std::int32_t n;
        const char* text;
    };
    // Zeros inside and at the end, and each power of ten's neighbours.
    for (const Case32& c : {Case32{0, "0"}, {7, "7"}, {-1, "-1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"},
                            {-10203, "-10203"}, {999999999, "999999999"}, {1000000000, "1000000000"},
                            {2000000009, "2000000009"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}}) {
        EXPECT_TRUE(String("") + c.n == c.text) << c.text;
    }
    struct Case64 {
        std::int64_t n;
        const char* text;
    };
    for (const Case64& c : {Case64{0, "0"}, {123, "123"}, {-1, "4294967295"}, {(std::int64_t{1} << 32) + 5, "5"},
                            {INT64_MIN, "0"}, {std::int64_t{3000000000}, "3000000000"}}) {
        EXPECT_TRUE(String("") + c.n == c.text) << c.text;
    }
}

TEST_F(Strings, JoiningMakesNewStringsAndLeavesOperandsAlone) {
    String a("Scene ");
    String b = a + std::int32_t{0};
    String c = b + String(": ") + String("Cross Fade");
    EXPECT_TRUE(a == "Scene ");
    EXPECT_TRUE(b == "Scene 0");
    EXPECT_TRUE(c == "Scene 0: Cross Fade");
    EXPECT_EQ(c.length(), 19);
    // A literal refers to the constant text; a joined string owns a copy.
    static const char literal[] = "const";
    EXPECT_EQ(String(literal).object()->text(), literal);
    EXPECT_NE(c.object()->text(), nullptr);
}

TEST_F(Strings, EmptyReferenceIsANullPointerFault) {
    EXPECT_TRUE(model::runCatchingHalt([] { (void)String().length(); }));
    EXPECT_EQ(model::thisBoard().serialOutput(), "Null pointer exception\n");
}

using Arrays = TinyHeap;

TEST_F(Arrays, NewArraysAreZeroFilled) {
    churn(500);  // dirty the heap first
    IntArray a = IntArray::make(100);
    ASSERT_EQ(a.length(), 100);
    for (std::int32_t i = 0; i < 100; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(Arrays, AccessOutsideIsReportedAndNeverTouchesTheHeap) {
    IntArray a = IntArray::make(4);
    IntArray b = IntArray::make(4);
    for (std::int32_t i = 0; i < 4; ++i) b[i] = 100 + i;
    for (std::int32_t bad : {4, 5, -1, INT32_MIN, INT32_MAX}) a[bad] = 7;
    EXPECT_EQ(a[4], 0);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i], 0);
        EXPECT_EQ(b[i], 100 + i);
    }
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "Array access out of bounds\n";
    EXPECT_EQ(model::thisBoard().serialOutput(), expected);
}

TEST_F(Arrays, EmptyReferenceIsANullPointerFault) {
    EXPECT_TRUE(model::runCatchingHalt([] {
        IntArray none;
        none[0] = 1;
    }));
    EXPECT_EQ(model::thisBoard().serialOutput(), "Null pointer exception\n");
}
