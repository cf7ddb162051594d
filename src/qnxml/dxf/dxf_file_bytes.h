// A file's bytes in an anonymous mapping of their own: pages of bytes an import is done with can
// go back to the system while it still reads the rest.
#pragma once

#include <cstddef>
#include <string_view>

namespace qnxml::dxf {

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Room for `size` bytes in all; std::bad_alloc when the system has none.
  void Reserve(std::size_t size);
  void Append(const char* data, std::size_t size);
  std::string_view View() const { return {data_, size_}; }
  std::size_t Size() const { return size_; }
  // The whole pages within [begin, end) go back to the system: they read as zeros after.
  void Release(std::size_t begin, std::size_t end);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qnxml::dxf
