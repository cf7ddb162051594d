/*
 * Reads object-valued members as text through late-bound gets; a value that is no object raises
 * 424 in ObjectOf before its member is read.
 */
#include "qnxml/host/member_text.h"

#include "automation/conversions.h"
#include "automation/unicode.h"
#include "qnxml/host/late_binding.h"

namespace qnxml {

// The type name counts for named types alone.
bool IsColorType(const DeclaredType& type) {
  return type.is_named && automation::SameText(type.type_name, u"qnColor");
}

std::u16string NameOfReferenced(const automation::Variant& value) {
  return automation::StringFromVariant(GetMember(ObjectOf(value), u"Name"));
}

std::u16string ColorText(const automation::Variant& color) {
  return automation::StringFromVariant(GetMember(ObjectOf(color), u"stringvalue"));
}

}  // namespace qnxml
