/*
 * Keeps the count of live component objects, derives class identifiers from names and resolves
 * document links. The base constructor and destructor maintain the count, so derived classes need
 * no code for it.
 */
#include "drawing/component_object.h"

#include <atomic>

#include "drawing/drawing.h"
#include "drawing/errors.h"

namespace drawing {
namespace {

// Atomic, so objects created and released on different threads do not lose counts.
std::atomic<std::size_t> g_live_objects{0};

}  // namespace

std::size_t LiveObjectCount() {
  return g_live_objects.load();
}

ComponentObject::ComponentObject(const automation::DispatchClass& klass)
    : automation::DispatchObject(klass) {
  ++g_live_objects;
}

ComponentObject::~ComponentObject() {
  --g_live_objects;
}

// The result depends on the name and salt alone, so it is the same in each run, and renaming a
// class changes its identifiers.
automation::Guid GuidFromName(std::u16string_view name, std::uint32_t salt) {
  // FNV-1a over the name's code units and the salt.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::uint32_t unit) {
    hash ^= unit;
    hash *= 1099511628211ull;
  };
  for (char16_t unit : name)
    mix(unit);
  mix(salt);
  automation::Guid guid;
  // The 64 hash bits fill the first three fields: the upper 32, then 16, then the lowest 16. The
  // last eight bytes are the same for all names.
  guid.data1 = static_cast<std::uint32_t>(hash >> 32);
  guid.data2 = static_cast<std::uint16_t>(hash >> 16);
  guid.data3 = static_cast<std::uint16_t>(hash);
  const std::uint8_t tail[8] = {0x9C, 0x3D, 'q', 'n', 'd', 'r', 'a', 'w'};
  for (int i = 0; i < 8; ++i)
    guid.data4[i] = tail[i];
  return guid;
}

automation::ClassDescription DescribeClass(std::u16string name,
                                           std::vector<automation::Member> members) {
  automation::ClassDescription description;
  description.iid = GuidFromName(name, 1);
  description.clsid = GuidFromName(name, 2);
  description.interface_name = name;
  // The name is moved only here, after both identifiers and interface_name have read it.
  description.class_name = std::move(name);
  description.members = std::move(members);
  description.interface_flags = automation::TYPEFLAG_FDUAL | automation::TYPEFLAG_FOLEAUTOMATION;
  return description;
}

Document& DocumentOf(const LinkPtr& link) {
  // Covers both an empty link and one whose document has cleared it.
  if (!link || !link->document) RaiseInvalidArgument(u"The drawing no longer exists");
  return *link->document;
}

}  // namespace drawing
