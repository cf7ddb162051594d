// The peer: the drawing held as plain structs and saved and loaded with cereal's XML archive.
#pragma once

#include <string>

#include "bench/peer_drawing.h"
#include "drawing/document.h"

namespace bench {

// The structs holding the same drawing as `document`.
peer::Drawing PeerFromDocument(drawing::Document& document);

struct CerealSaveSplits {
  double write_seconds = 0;  // serializing and writing the file
  double sync_seconds = 0;   // fsync of the file
};

// Throws std::runtime_error when the file cannot be written.
CerealSaveSplits SaveCereal(const peer::Drawing& drawing, const std::string& path);
// Throws std::runtime_error when the file cannot be read, cereal::Exception when it does not
// hold a drawing.
peer::Drawing LoadCereal(const std::string& path);

}  // namespace bench
