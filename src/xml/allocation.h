// The XML layer's memory: one allocator for pugixml and for the writer's own buffers, with a
// fault that tests can ask for.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace xml {

// Installs the allocator for pugixml; once per process, before the first document.
void InstallPugixmlMemory();

// Memory the layer takes for itself, counted as pugixml's is; null when the counted allocation
// is the one that fails. Freed with std::free.
void* AllocateCounted(std::size_t size);

// A standard allocator over AllocateCounted, for the layer's strings and vectors.
template <class T>
struct CountedAllocator {
  using value_type = T;
  CountedAllocator() = default;
  template <class U>
  CountedAllocator(const CountedAllocator<U>&) {}
  T* allocate(std::size_t count) {
    void* block = AllocateCounted(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) { std::free(block); }
  template <class U>
  bool operator==(const CountedAllocator<U>&) const {
    return true;
  }
};

// Test instrumentation: makes one allocation of the XML layer (pugixml's or counted) fail, to show
// that every such failure raises error 7 and leaves no half-built tree, half-loaded document or
// touched file. While it lives, those allocations of the calling thread are numbered from 1 and the
// fail_at-th one fails (once; later ones succeed again); fail_at 0 only counts. Other threads
// are not affected: objects are apartment-threaded, so a call runs wholly on its caller's
// thread. A nested one suspends the enclosing one until it ends. Use it on one thread only.
class AllocationFaults {
 public:
  explicit AllocationFaults(long fail_at);
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  // The allocations this thread has asked for since construction, the failed one
  // included.
  long Allocations() const;
  // Whether the fail_at-th allocation has been refused.
  bool Fired() const;

 private:
  // The enclosing countdown, resumed on destruction.
  long outer_fail_at_;
  long outer_allocations_;
  bool outer_fired_;
};

}  // namespace xml
