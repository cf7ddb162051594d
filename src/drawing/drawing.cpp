/*
 * Provides the root object that a host starts from: it owns one document and passes entity
 * creation on to it. CreateDrawing hands the object out as a plain dispatch reference, and
 * DrawingFromDispatch turns such a reference back into the C++ object.
 */
#include "drawing/drawing_object.h"

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "drawing/entity.h"
#include "drawing/errors.h"

namespace drawing {

using automation::Variant;

// The document is made here and not replaced later, so ActiveDocument can return a reference
// without a null test.
Drawing::Drawing() : ComponentObject(Klass()), document_(automation::MakeObject<Document>()) {}

const automation::DispatchClass& Drawing::Klass() {
  static const automation::DispatchClass klass([] {
    automation::MemberListBuilder<Drawing> builder;
    builder.Get(u"ActiveDocument", NamedType<Document>(),
                [](Drawing& self) { return Variant::Object(self.ActiveDocument().AsDispatch()); });
    builder.Method(u"CreateInstance", automation::Intrinsic(automation::VT_DISPATCH), 1, 1,
                   [](Drawing& self, const automation::Args& args) {
                     auto entity = self.CreateInstance(automation::LongFromVariant(args[0]));
                     return Variant::Object(entity->AsDispatch());
                   });
    builder.WithParams({u"nType"});
    return DescribeClass(u"qnDrawing", builder.Build());
  }());
  return klass;
}

automation::ComPtr<Entity> Drawing::CreateInstance(std::int32_t type_code) {
  return document_->CreateEntity(type_code);
}

automation::ComPtr<automation::IDispatch> CreateDrawing() {
  return automation::ComPtr<automation::IDispatch>(automation::MakeObject<Drawing>()->AsDispatch());
}

Drawing& DrawingFromDispatch(automation::IDispatch* drawing) {
  // A null pointer and a foreign object raise different errors; passing a document, for example,
  // fails the cast and gives the type mismatch. The result adds no count, so the caller must keep
  // its own reference while using it.
  if (!drawing) automation::Raise(automation::Error::ObjectNotSet());
  auto* component = dynamic_cast<Drawing*>(drawing);
  if (!component) RaiseTypeMismatch(u"The object is not a drawing of this component");
  return *component;
}

}  // namespace drawing
