// "-" as a file name: standard input for what a command reads, standard output for what it
// writes. The server takes file names: a pipe, FIFO or device is handed over as /dev/stdin or
// /dev/stdout, which the server reads and writes straight through. A regular file behind
// standard output goes through a file in a private temporary folder and is then copied, so that
// it is written where its descriptor stands (appending, say) rather than replaced by name; so
// does a socket, which the server cannot open by name. The folder goes with the object.
#pragma once

#include <string>

namespace qnxml_cli {

class StreamFile {
 public:
  static bool IsDash(const std::string& argument) { return argument == "-"; }

  // For "-": /dev/stdin, or for a socket standard input copied into a temporary file;
  // otherwise the file itself.
  static StreamFile ForInput(const std::string& argument);
  // For "-": /dev/stdout for a pipe, FIFO or device, else a temporary file that
  // CopyToStandardOutput sends on; otherwise the file itself.
  static StreamFile ForOutput(const std::string& argument);

  StreamFile(StreamFile&& other) noexcept;
  StreamFile& operator=(StreamFile&&) = delete;
  ~StreamFile();

  // What to hand to SaveXML or LoadXML.
  const std::string& Path() const { return path_; }
  // What to call it in messages: the argument, or <stdin> / <stdout>.
  const std::string& Name() const { return name_; }
  // Writes the temporary file to standard output (nothing when there is none).
  void CopyToStandardOutput() const;

 private:
  StreamFile(std::string path, std::string name, std::string folder);

  std::string path_;
  std::string name_;
  std::string folder_;  // the temporary folder, empty for a named file
};

// A new private folder under $TMPDIR (or /tmp); raises automation::Error when none can be made.
std::string MakeTemporaryFolder(const std::string& stem);

}  // namespace qnxml_cli
