// Writes a finished picture to a file without ever leaving half of one: a regular file is
// replaced as a whole, through a temporary file in its folder; a symbolic link is followed; a
// FIFO or device is written through; a file with other hard links is rewritten in place, so the
// links keep sharing it. Mode and owner of a replaced file are kept; a file this process may
// not write is refused.
#pragma once

#include <string>
#include <string_view>

namespace render {

// Raises automation::Error (76 path not found, 70 permission denied, 61 disk full, 75
// otherwise) with the path and the failing step in the description; a failure leaves an
// existing target as it was and nothing beside it.
void WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace render
