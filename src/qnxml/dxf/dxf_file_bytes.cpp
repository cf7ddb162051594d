/*
 * Keeps a growing buffer in an anonymous mapping, enlarged by remapping and given back page by
 * page.
 */
#include "qnxml/dxf/dxf_file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qnxml::dxf {
namespace {

std::size_t PageSize() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t RoundUp(std::size_t size, std::size_t page) {
  return (size + page - 1) / page * page;
}

}  // namespace

FileBytes::~FileBytes() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

void FileBytes::Reserve(std::size_t size) {
  if (size <= capacity_) return;
  const std::size_t capacity = RoundUp(size, PageSize());
  // mremap may move the mapping, so a view taken earlier must not be used after the buffer has
  // grown.
  void* mapped = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
}

void FileBytes::Append(const char* data, std::size_t size) {
  if (size == 0) return;
  // Doubling keeps remaps rare; with pages of 4096 bytes the first append maps at least 65536.
  if (size_ + size > capacity_) Reserve(std::max({capacity_ * 2, size_ + size, PageSize() * 16}));
  std::memcpy(data_ + size_, data, size);
  size_ += size;
}

void FileBytes::Release(std::size_t begin, std::size_t end) {
  const std::size_t page = PageSize();
  // Rounds inward, so bytes sharing a page with the range's edges are kept: with pages of 4096
  // bytes, [100, 9000) releases only 4096 to 8192.
  const std::size_t first = RoundUp(begin, page);
  const std::size_t last = std::min(end, size_) / page * page;
  if (first >= last) return;
  // Failing to give pages back loses nothing: the bytes stay as they are.
  ::madvise(data_ + first, last - first, MADV_DONTNEED);
}

}  // namespace qnxml::dxf
