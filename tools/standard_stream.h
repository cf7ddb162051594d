// "-" as a file name: standard input for what a command reads, standard output for what it
// writes. The server takes file names: a pipe, FIFO or device is handed over as /dev/stdin,
// which the server reads straight through; a socket, which it cannot open by name, is first
// copied into a file in a private temporary folder that goes with the object. Standard output
// is handed over as /dev/stdout, which a save writes through the descriptor, where it stands
// and in its mode, once the text is complete.
#pragma once

#include <string>

namespace qnxml_cli {

class StreamFile {
 public:
  static bool IsDash(const std::string& argument) { return argument == "-"; }

  // For "-": /dev/stdin, or for a socket standard input copied into a temporary file;
  // otherwise the file itself.
  static StreamFile ForInput(const std::string& argument);
  // For "-": /dev/stdout; otherwise the file itself. Raises 52 for an empty name, before any
  // work.
  static StreamFile ForOutput(const std::string& argument);

  StreamFile(StreamFile&& other) noexcept;
  StreamFile& operator=(StreamFile&&) = delete;
  ~StreamFile();

  // What to hand to SaveXML or LoadXML.
  const std::string& Path() const { return path_; }
  // What to call it in messages: the argument, or <stdin> / <stdout>.
  const std::string& Name() const { return name_; }

 private:
  StreamFile(std::string path, std::string name, std::string folder);

  std::string path_;
  std::string name_;
  std::string folder_;  // the temporary folder, empty for a named file
};

// A new private folder under $TMPDIR (or /tmp); raises automation::Error when none can be made.
std::string MakeTemporaryFolder(const std::string& stem);

}  // namespace qnxml_cli
