// Static references on the chip are roots without being registered: this
// program's statics, in initialised data (.data) and zeroed data (.bss), are
// filled, then garbage is made until the collector has run 100 times, then
// every static is checked. The result goes to the serial port as one line.
#include <cstdint>

#include "board.hpp"
#include "runtime/heap.hpp"
#include "runtime/int_array.hpp"
#include "runtime/string.hpp"

namespace {

struct Entry {
    std::int32_t id;
    String name;
    IntArray values;
};

constexpr std::int32_t entryCount = 50;
Entry entries[entryCount] = {{1, {}, {}}, {2, {}, {}}};  // initialised data
String title;                                            // zeroed data
IntArray table;

class Keeper final : public Object {
public:
    std::size_t __sizeof__() const override { return sizeof(Keeper); }
    std::int32_t tag = 0;
    static Keeper* latest;
};
Keeper* Keeper::latest = nullptr;

void print(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) board::serialWrite(*p);
}

void printNumber(std::uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10u);
        n /= 10u;
    } while (n != 0u);
    while (count > 0) board::serialWrite(digits[--count]);
}

// "entry N" as the program made it, compared byte by byte.
bool nameIs(const String& s, std::int32_t n) {
    char want[16] = "entry ";
    int len = 6;
    char digits[10];
    int count = 0;
    auto v = static_cast<std::uint32_t>(n);
    do {
        digits[count++] = static_cast<char>('0' + v % 10u);
        v /= 10u;
    } while (v != 0u);
    while (count > 0) want[len++] = digits[--count];
    want[len] = '\0';
    return !s.empty() && s == want;
}

}  // namespace

int main() {
    for (std::int32_t i = 0; i < entryCount; ++i) {
        entries[i].id = i + 1;
        entries[i].name = String("entry ") + i;
        entries[i].values = IntArray::make(4);
        for (std::int32_t k = 0; k < 4; ++k) entries[i].values[k] = i * 10 + k;
    }
    title = String("title ") + std::int32_t{77};
    table = IntArray::make(64);
    for (std::int32_t i = 0; i < 64; ++i) table[i] = -i;
    Keeper::latest = new Keeper();
    Keeper::latest->tag = 4242;

    const std::uint32_t before = gc::stats().collections;
    for (std::int32_t i = 0; gc::stats().collections - before < 100u; ++i) (void)(String("garbage ") + i);

    std::uint32_t intact = 0;
    for (std::int32_t i = 0; i < entryCount; ++i) {
        bool ok = entries[i].id == i + 1 && nameIs(entries[i].name, i) && !entries[i].values.empty() &&
                  entries[i].values.length() == 4;
        for (std::int32_t k = 0; ok && k < 4; ++k) ok = entries[i].values[k] == i * 10 + k;
        intact += ok ? 1u : 0u;
    }
    bool tableOk = !table.empty() && table.length() == 64;
    for (std::int32_t i = 0; tableOk && i < 64; ++i) tableOk = table[i] == -i;
    const std::uint32_t others = (!title.empty() && title == "title 77" ? 1u : 0u) + (tableOk ? 1u : 0u) +
                                 (gc::isLive(Keeper::latest) && Keeper::latest->tag == 4242 ? 1u : 0u);
    print("statics intact: ");
    printNumber(intact);
    print(" of 50 entries, ");
    printNumber(others);
    print(" of 3 others, after ");
    printNumber(gc::stats().collections - before);
    print(" collections\n");
    for (;;) crossfade_pass_end();
}
