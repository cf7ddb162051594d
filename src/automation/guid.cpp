/*
 * Turns a Guid into its braced upper-case text and back. Reading checks the shape first, so the
 * scan meets only hex digits and dashes, and the caller's Guid is written only after all eleven
 * fields have been read.
 */
#include <cctype>
#include <cstdio>

#include "automation/hresult.h"

namespace automation {

std::string GuidToString(const Guid& g) {
  // The text takes 38 characters and its terminating null, 39 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

namespace {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" exactly: sscanf alone would also take blanks, signs
// and "0x" prefixes.
bool HasGuidShape(const std::string& body) {
  if (body.size() != 36) return false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? body[i] != '-' : !std::isxdigit(static_cast<unsigned char>(body[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool GuidFromString(const std::string& text, Guid* guid) {
  std::string body = text;
  // Braces come off only as a pair: a text with just one keeps it and fails the shape check.
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
  if (!HasGuidShape(body)) return false;
  unsigned values[11];
  char tail;
  // %x stores an unsigned int, so the fields are narrowed afterwards. A character left over would
  // fill tail and make n 12.
  const int n = std::sscanf(body.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &values[0],
                            &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                            &values[7], &values[8], &values[9], &values[10], &tail);
  if (n != 11) return false;
  guid->data1 = values[0];
  guid->data2 = static_cast<std::uint16_t>(values[1]);
  guid->data3 = static_cast<std::uint16_t>(values[2]);
  for (int i = 0; i < 8; ++i)
    guid->data4[i] = static_cast<std::uint8_t>(values[3 + i]);
  return true;
}

}  // namespace automation
