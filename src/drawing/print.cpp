/*
 * Publishes a document's print settings as automation members and copies or resets them field by
 * field, so a new setting needs a line in each of the three methods.
 */
#include "drawing/print.h"

#include "drawing/members.h"

namespace drawing {

Print::Print() : ComponentObject(Klass()) {}

const automation::DispatchClass& Print::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Print> builder;
    AddString(builder, u"DocumentName", &Print::document_name);
    // Applies to the member added just before, making DocumentName the default member, so it must
    // stay directly after it.
    builder.WithId(automation::DISPID_VALUE);
    AddInteger(builder, u"Copies", &Print::copies, 1, 999);
    AddBoolean(builder, u"Landscape", &Print::landscape);
    return DescribeClass(u"qnPrint", builder.Build());
  }());
  return klass;
}

void Print::CopyFrom(const Print& other) {
  document_name = other.document_name;
  copies = other.copies;
  landscape = other.landscape;
}

// Repeats the field initializers of the class; the two must agree.
void Print::Reset() {
  document_name.clear();
  copies = 1;
  landscape = false;
}

}  // namespace drawing
