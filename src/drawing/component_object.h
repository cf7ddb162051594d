// The base of every object of the drawing component, and what all of them share: the count of
// live objects, class descriptions with stable identifiers, and the link to their document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch_object.h"

namespace drawing {

class ComponentObject : public automation::DispatchObject {
 public:
  explicit ComponentObject(const automation::DispatchClass& klass);

 protected:
  ~ComponentObject() override;
};

// A class whose interface and class are both called `name`, with identifiers derived from it.
automation::ClassDescription DescribeClass(std::u16string name,
                                           std::vector<automation::Member> members);
// A stable identifier derived from a type name; `salt` tells apart the ids of one name.
automation::Guid GuidFromName(std::u16string_view name, std::uint32_t salt);

// The declared type that names class T (its interface information).
template <class T>
automation::DeclaredType NamedType() {
  return automation::Named(automation::ComPtr<automation::ITypeInfo>(T::Klass().InterfaceInfo()));
}

class Document;

// How the objects of a document find it without owning it: the document clears the link when
// it goes, so that a child never keeps its parent alive.
struct DocumentLink {
  Document* document = nullptr;
};
using LinkPtr = std::shared_ptr<DocumentLink>;

// The document a link stands for; raises 5 when the document no longer exists.
Document& DocumentOf(const LinkPtr& link);

}  // namespace drawing
