/*
 * Builds a drawing document, publishes its members to late-bound callers and returns it to its
 * initial state on request. The constructor hands one shared link to the collections, and the
 * destructor clears that link, so objects that outlive the document can tell that it is gone.
 * Construction and New both end in AddReservedObjects, which refills the collections and the
 * defaults that new entities start from. CreateEntity turns a type code into an entity built on
 * those defaults. User data is checked before it is stored, so input that raises leaves the
 * previous value in place.
 */
#include "drawing/document.h"

#include <type_traits>
#include <utility>

#include "automation/safearray.h"
#include "drawing/drafting_entities.h"
#include "drawing/entities.h"
#include "drawing/errors.h"
#include "drawing/hatch.h"
#include "drawing/insert.h"
#include "drawing/members.h"

namespace drawing {

using automation::ComPtr;
using automation::DispatchClass;
using automation::Intrinsic;
using automation::SafeArray;
using automation::Variant;

namespace {

// Makes a T and returns it as its base. The temporary pointer from MakeObject gives up its
// reference at the end of the statement, so the returned ComPtr must hold a reference of its own.
template <class T>
ComPtr<Entity> NewEntity(const EntityDefaults& defaults) {
  return ComPtr<Entity>(automation::MakeObject<T>(defaults).Get());
}

// Raises unless a file can hold the value as one element of a list: a finite number, a text, a
// Boolean or the empty value.
void CheckListElement(const Variant& element) {
  switch (element.Type()) {
    case automation::VT_EMPTY:
    case automation::VT_I2:
    case automation::VT_I4:
    case automation::VT_CY:
    case automation::VT_DATE:
    case automation::VT_BSTR:
    case automation::VT_BOOL:
    case automation::VT_DECIMAL:
    case automation::VT_UI1:
      return;
    case automation::VT_R4:
    case automation::VT_R8:
      // Called only for its raise on a number that is not finite; the converted value is dropped,
      // and the element keeps its own type.
      FiniteDoubleFromVariant(element);
      return;
    // Null also ends here: SetUserData accepts it as the whole value, but not inside a list.
    default:
      RaiseTypeMismatch(u"UserData lists hold numbers, texts and Booleans only");
  }
}

// Checks the shape before the contents: the loops below count from 0, which reaches the right
// elements only once every lower bound is known to be 0.
void CheckUserDataArray(const SafeArray& array) {
  if (array.Dims() > 2) RaiseTypeMismatch(u"UserData holds lists and tables, not deeper arrays");
  for (int dim = 1; dim <= array.Dims(); ++dim) {
    if (array.LBound(dim) != 0) RaiseInvalidArgument(u"UserData arrays must start at index 0");
  }
  const std::uint32_t rows = array.Count(1);
  // A list is walked as a table of one column. A 2 by 3 table gives six reads, from {0, 0} to {1,
  // 2}; a count of 0 gives none, so an empty array passes.
  const std::uint32_t columns = array.Dims() == 2 ? array.Count(2) : 1;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      const auto row = static_cast<std::int32_t>(r);
      const auto column = static_cast<std::int32_t>(c);
      CheckListElement(array.Dims() == 2 ? array.Get({row, column}) : array.Get({row}));
    }
  }
}

}  // namespace

// The link is declared before the collections and so exists when they are made with it. The
// reserved objects wait for the body, because they are added to collections that must all exist by
// then.
Document::Document()
    : ComponentObject(Klass()),
      link_(std::make_shared<DocumentLink>(DocumentLink{this})),
      layers_(automation::MakeObject<LayerCollection>(link_)),
      text_styles_(automation::MakeObject<TextstyleCollection>(link_)),
      lights_(automation::MakeObject<LightCollection>(link_)),
      dim_styles_(automation::MakeObject<DimstyleCollection>(link_)),
      images_(automation::MakeObject<ImageCollection>(link_)),
      blocks_(automation::MakeObject<BlockCollection>(link_)),
      layouts_(automation::MakeObject<LayoutCollection>(link_)),
      entities_(automation::MakeObject<EntityCollection>(link_)),
      print_(automation::MakeObject<Print>()) {
  AddReservedObjects();
}

// This body runs before the members are destroyed, so the link is already null while the
// collections go. Children still held elsewhere share the link, and DocumentOf then raises for
// them instead of following a dead pointer.
Document::~Document() {
  link_->document = nullptr;
}

const DispatchClass& Document::Klass() {
  // The description is built on the first call and kept for the rest of the process, so all
  // documents share one.
  static const DispatchClass klass([] {
    automation::MemberListBuilder<Document> builder;
    AddString(builder, u"Name", &Document::name);
    AddEnum(builder, u"Units", &Document::units);
    AddPoint(builder, u"LimitsMin", &Document::limits_min);
    AddPoint(builder, u"LimitsMax", &Document::limits_max);
    builder.GetPut(
        u"Linetypes", Intrinsic(automation::VT_BSTR),
        [](Document& self) { return Variant::String(self.linetypes.Text()); },
        [](Document& self, const Variant& value) {
          // Gives TextOfVariant a place to put converted text; it has to live until SetText has
          // returned.
          std::u16string scratch;
          self.linetypes.SetText(automation::TextOfVariant(value, scratch));
        });
    AddDouble(builder, u"LinetypeScale", &Document::linetype_scale, DoubleRule::kPositive);
    builder.GetPut(
        u"UserData", Intrinsic(automation::VT_VARIANT),
        [](Document& self) { return self.UserData(); },
        [](Document& self, const Variant& value) { self.SetUserData(value); });
    // Declared as a plain object, so that a loader hands the print settings' text back.
    builder.GetPut(
        u"PrintSettings", Intrinsic(automation::VT_DISPATCH),
        [](Document& self) { return Variant::Object(self.PrintSettings().AsDispatch()); },
        [](Document& self, const Variant& value) {
          // An object has its settings copied into the document's own print object, which stays
          // the same object; the caller's is not adopted. Any other value is taken as text and
          // replaces only the document name.
          const Variant& target = value.Deref();
          if (target.Type() == automation::VT_DISPATCH) {
            self.PrintSettings().CopyFrom(ObjectFromVariant<Print>(target, u"print"));
          } else {
            self.PrintSettings().document_name = automation::StringFromVariant(target);
          }
        });
    // Registers a read-only member: the collections are fixed for the document's life, and only
    // their contents change. The declared type comes from what `read` returns. `read` is captured
    // by value because the getter outlives this function, while the builder is needed only during
    // the call.
    auto add_collection = [&builder](std::u16string member, auto read) {
      using Collection = std::remove_reference_t<decltype(read(std::declval<Document&>()))>;
      builder.Get(std::move(member), NamedType<Collection>(),
                  [read](Document& self) { return Variant::Object(read(self).AsDispatch()); });
    };
    add_collection(u"Layers", [](Document& self) -> LayerCollection& { return self.Layers(); });
    add_collection(u"TextStyles",
                   [](Document& self) -> TextstyleCollection& { return self.TextStyles(); });
    add_collection(u"Lights", [](Document& self) -> LightCollection& { return self.Lights(); });
    add_collection(u"DimStyles",
                   [](Document& self) -> DimstyleCollection& { return self.DimStyles(); });
    add_collection(u"Images", [](Document& self) -> ImageCollection& { return self.Images(); });
    add_collection(u"Blocks", [](Document& self) -> BlockCollection& { return self.Blocks(); });
    add_collection(u"LayOuts", [](Document& self) -> LayoutCollection& { return self.Layouts(); });
    add_collection(u"entities",
                   [](Document& self) -> EntityCollection& { return self.Entities(); });
    builder.Method(u"New", Intrinsic(automation::VT_VOID), 0, 0,
                   [](Document& self, const automation::Args&) {
                     self.New();
                     return Variant();
                   });
    return DescribeClass(u"qnDocument", builder.Build());
  }());
  return klass;
}

// Empties the collections but keeps them and the link, so references that callers hold to a
// collection stay valid. The values set here repeat the member initializers in the class; change
// both together, or a reset document will differ from a new one.
void Document::New() {
  // Drops the defaults' references to the old layer, styles and block before their collections are
  // cleared.
  defaults_ = EntityDefaults{};
  // Entities go first, ahead of the styles and layers that they refer to.
  entities_->Entities().Clear();
  layouts_->Clear();
  blocks_->Clear();
  images_->Clear();
  dim_styles_->Clear();
  lights_->Clear();
  text_styles_->Clear();
  layers_->Clear();
  name.clear();
  units = Units::kMillimeters;
  limits_min = Point3{};
  limits_max = Point3{420, 297, 0};
  linetypes.Reset();
  linetype_scale = 1;
  user_data_.Clear();
  print_->Reset();
  // Must follow all the clearing, which would otherwise remove the reserved objects again. Until
  // it runs, the defaults have no link, layer or styles for a new entity.
  AddReservedObjects();
}

// Fills the defaults with references to the objects just added, not with their names. Both callers
// run it after the collections are made or cleared.
void Document::AddReservedObjects() {
  defaults_.link = link_;
  defaults_.layer = ComPtr<Layer>(&layers_->AddReserved(std::u16string(kReservedLayer)));
  defaults_.text_style =
      ComPtr<Textstyle>(&text_styles_->AddReserved(std::u16string(kStandardStyle)));
  // Text and dimension styles live in separate collections, so both can be called "STANDARD".
  defaults_.dim_style = ComPtr<Dimstyle>(&dim_styles_->AddReserved(std::u16string(kStandardStyle)));
  // Added for its name alone; the block that new entities refer to is the next one, "QNDIM_NONE".
  blocks_->AddReserved(std::u16string(kDefaultDimensionBlock));
  defaults_.block = ComPtr<Block>(&blocks_->AddReserved(std::u16string(kNoDimensionBlock)));
}

void Document::SetUserData(const Variant& input) {
  const Variant& value = input.Deref();
  if (!value.IsArray()) {
    if (value.Type() != automation::VT_NULL) CheckListElement(value);
    user_data_ = value;
    return;
  }
  // Tested before the general array check, which would refuse the inner lists as elements. The
  // lists (1, 2) and (3, 4) become one 2 by 2 array with 3 at {1, 0}.
  if (IsListOfLists(value)) {
    user_data_ = VariantFromTable(TableFromVariant(value));
    return;
  }
  const SafeArray* array = value.AsArray();
  // A variant can have an array type and yet carry no array.
  if (!array) RaiseTypeMismatch(u"UserData cannot hold an array that does not exist");
  CheckUserDataArray(*array);
  // The document stores its own copy, so later changes to the caller's array do not reach it.
  user_data_ = Variant::Array(array->Clone());
}

// Each type code has its own case and there is no default label, so a compiler can warn when a new
// EntityType is left out here. The entity starts with the current defaults and belongs to no list
// until the caller adds it.
ComPtr<Entity> Document::CreateEntity(std::int32_t type_code) {
  switch (static_cast<EntityType>(type_code)) {
    case EntityType::kPolyline:
      return NewEntity<Polyline>(defaults_);
    case EntityType::kLine:
      return NewEntity<Line>(defaults_);
    case EntityType::kArc:
      return NewEntity<Arc>(defaults_);
    case EntityType::kCircle:
      return NewEntity<Circle>(defaults_);
    case EntityType::kText:
      return NewEntity<Text>(defaults_);
    case EntityType::kAttrib:
      return NewEntity<Attrib>(defaults_);
    case EntityType::kEllipse:
      return NewEntity<Ellipse>(defaults_);
    case EntityType::kImage:
      return NewEntity<Image>(defaults_);
    case EntityType::kRect:
      return NewEntity<Rect>(defaults_);
    case EntityType::kDimension:
      return NewEntity<Dimension>(defaults_);
    case EntityType::kPoint:
      return NewEntity<Point>(defaults_);
    case EntityType::k3DFace:
      return NewEntity<Face3D>(defaults_);
    case EntityType::kPolyface:
      return NewEntity<Polyface>(defaults_);
    case EntityType::kPolyhatch:
      return NewEntity<Polyhatch>(defaults_);
    case EntityType::kViewport:
      return NewEntity<Viewport>(defaults_);
    case EntityType::kInsert:
      return NewEntity<Insert>(defaults_);
    case EntityType::kMText:
      return NewEntity<MText>(defaults_);
    case EntityType::kSpline:
      return NewEntity<Spline>(defaults_);
    case EntityType::kSolid:
      return NewEntity<Solid>(defaults_);
    case EntityType::kTrace:
      return NewEntity<Trace>(defaults_);
    case EntityType::kLeader:
      return NewEntity<Leader>(defaults_);
    case EntityType::kXline:
      return NewEntity<Xline>(defaults_);
    case EntityType::kRay:
      return NewEntity<Ray>(defaults_);
  }
  // Reached only by codes without a case, since each case returns; the message names the accepted
  // range.
  RaiseInvalidArgument(u"There is no entity type " + automation::StringFromLong(type_code) +
                       u": the types are " + automation::StringFromLong(kFirstEntityType) +
                       u" to " + automation::StringFromLong(kLastEntityType));
}

}  // namespace drawing
