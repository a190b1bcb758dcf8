#pragma once
// Base of every object the library's allocator manages.
//
// Each class supplies three operations for the collector and for type tests:
//   __sizeof__()      size of the object in bytes
//   __instanceof__(t) true for the type number of the class and of its bases,
//                     false for every other number
//   __mark__(step)    the two-step marking protocol: with Mark::reach the
//                     object records that it was reached; with Mark::visit it
//                     records that it was visited and reaches every object it
//                     references.
// Objects are created with new and never deleted by their users: the
// collector finalises and reclaims what is no longer reachable.
#include <cstddef>
#include <cstdint>

// Type numbers answered by __instanceof__: the library's classes. Numbers
// below 16 are free for a program's own classes.
namespace TypeId {
constexpr std::int32_t State = 16;
constexpr std::int32_t StateMachine = 17;
constexpr std::int32_t Game = 18;
constexpr std::int32_t MenuState = 19;
constexpr std::int32_t String = 20;
constexpr std::int32_t CharBuffer = 21;
constexpr std::int32_t IntArray = 22;
}  // namespace TypeId

enum class Mark : std::uint8_t { reach, visit };

class Object {
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
    virtual std::size_t __sizeof__() const { return sizeof(Object); }
    // Object itself has no type number: it answers false for every number.
    virtual bool __instanceof__(std::int32_t) const { return false; }
    virtual void __mark__(Mark step);

    // Heap objects come from the collector's heap. Sized new lets classes with
    // inline storage (arrays, character buffers) ask for more.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::size_t extra);
    // The collector reclaims memory; delete only runs on a failed constructor.
    static void operator delete(void*) {}
    static void operator delete(void*, std::size_t) {}
};

// Helpers for __mark__ implementations.
namespace gc {
// Notes obj as reached (null is skipped; objects outside the heap are ignored).
void reach(Object* obj);
// Records obj as visited (called from the visit step of __mark__).
void visited(Object* obj);
// Records that a heap object's construction has begun (Object's constructor).
void constructed(Object* obj);
}  // namespace gc
