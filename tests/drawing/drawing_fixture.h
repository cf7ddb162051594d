// What the drawing component's tests share: a fresh drawing reached only by late binding, as
// the library reaches it, and a check that nothing of it outlives the test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/unicode.h"
#include "drawing/drawing.h"

namespace drawing_test {

using automation::ComPtr;
using automation::IDispatch;
using automation::Variant;

inline IDispatch* Obj(const Variant& value) {
  return automation::ObjectOf(value);
}

inline Variant Get(IDispatch* object, std::u16string_view member) {
  return automation::GetProperty(object, member);
}
inline Variant Get(const Variant& object, std::u16string_view member) {
  return Get(Obj(object), member);
}
inline void Put(const Variant& object, std::u16string_view member, Variant value) {
  automation::PutProperty(Obj(object), member, std::move(value));
}
inline void PutRef(const Variant& object, std::u16string_view member, Variant value) {
  automation::PutPropertyRef(Obj(object), member, std::move(value));
}
inline Variant Call(const Variant& object, std::u16string_view member,
                    std::initializer_list<Variant> args) {
  return automation::CallMethod(Obj(object), member, args);
}
inline Variant Text(std::u16string_view text) {
  return Variant::String(std::u16string(text));
}
inline Variant Long(std::int32_t value) {
  return Variant::Long(value);
}

inline std::string Utf8(const std::u16string& text) {
  return automation::ToUtf8(text);
}
inline std::u16string StringOf(const Variant& value) {
  return automation::StringFromVariant(value);
}
inline std::u16string NameOf(const Variant& object) {
  return StringOf(Get(object, u"Name"));
}

// The number of the automation error that `call` raises, or 0 when it raises none.
template <class F>
std::int32_t ErrorOf(F&& call) {
  try {
    call();
  } catch (const automation::Error& error) {
    return error.Number();
  }
  return 0;
}

// A value's text, arrays as lists "[..]" and tables "{[..][..]}", to any depth.
inline std::u16string Format(const Variant& input) {
  const Variant& value = input.Deref();
  if (!value.IsArray()) return value.Type() == automation::VT_DISPATCH ? u"" : StringOf(value);
  const automation::SafeArray& array = *value.AsArray();
  auto row = [&](std::int32_t r) {
    std::u16string list = u"[";
    const std::uint32_t columns = array.Dims() == 2 ? array.Count(2) : array.Count(1);
    for (std::uint32_t c = 0; c < columns; ++c) {
      if (c) list += u",";
      const auto column = static_cast<std::int32_t>(c);
      list += Format(array.Dims() == 2 ? array.Get({r + array.LBound(1), column + array.LBound(2)})
                                       : array.Get({column + array.LBound(1)}));
    }
    return list + u"]";
  };
  if (array.Dims() == 1) return row(0);
  std::u16string text = u"{";
  for (std::uint32_t r = 0; r < array.Count(1); ++r)
    text += row(static_cast<std::int32_t>(r));
  return text + u"}";
}

// A value as its type name and text: "Double:2.5", "Double():[1,2,0]", "Boolean:True".
inline std::u16string Describe(const Variant& value) {
  return automation::TypeName(value) + u":" + Format(value);
}

// A list of Doubles as the loader hands it over: a Variant array of Variants.
inline Variant List(std::initializer_list<double> values) {
  return automation::MakeVariantDoubleList(values);
}
// A list of lists, the loader's form of a table.
inline Variant Rows(std::initializer_list<std::initializer_list<double>> rows) {
  std::vector<Variant> lists;
  for (const auto& row : rows)
    lists.push_back(List(row));
  return automation::MakeVariantArray(std::move(lists));
}

class DrawingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    document_.Clear();
    drawing_.Reset();
    EXPECT_EQ(drawing::LiveObjectCount(), 0u) << "objects of the drawing outlive it";
  }

  IDispatch* DrawingObject() const { return drawing_.Get(); }
  const Variant& Document() const { return document_; }
  Variant Collection(std::u16string_view name) const { return Get(document_, name); }
  // A new entity from CreateInstance, in no collection.
  Variant NewEntity(std::int32_t type_code) const {
    return automation::CallMethod(drawing_.Get(), u"CreateInstance", {Long(type_code)});
  }
  // A new entity added to the document's entities.
  Variant AddEntity(std::int32_t type_code) const {
    Variant entity = NewEntity(type_code);
    Call(Collection(u"entities"), u"AddItem", {entity});
    return entity;
  }
  Variant Item(const Variant& container, std::int32_t index) const {
    return Call(container, u"Item", {Long(index)});
  }
  std::int32_t Count(const Variant& container) const {
    return automation::LongFromVariant(Get(container, u"Count"));
  }

  ComPtr<IDispatch> drawing_ = drawing::CreateDrawing();
  Variant document_ = Get(drawing_.Get(), u"ActiveDocument");
};

}  // namespace drawing_test
