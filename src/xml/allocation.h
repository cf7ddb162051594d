// pugixml's memory: one allocator for the whole process, with a fault that tests can ask for.
#pragma once

namespace xml {

// Installs the allocator; once per process, before the first document.
void InstallPugixmlMemory();

// Test instrumentation: makes one allocation of the XML layer fail, to show that every such
// failure raises error 7 and leaves no half-built tree, half-loaded document or touched file.
// While it lives, the pugixml allocations of the calling thread are numbered from 1 and the
// fail_at-th one fails (once; later ones succeed again); fail_at 0 only counts. Other threads
// are not affected: objects are apartment-threaded, so a call runs wholly on its caller's
// thread. A nested one suspends the enclosing one until it ends. Use it on one thread only.
class AllocationFaults {
 public:
  explicit AllocationFaults(long fail_at);
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  // The pugixml allocations this thread has asked for since construction, the failed one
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
