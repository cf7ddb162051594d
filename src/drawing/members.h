// Builders for members whose value lives in a field: the get reads the field, the put converts
// what a caller or the loader hands over (a text, a number, a list) and stores it only when the
// whole value converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/call.h"
#include "automation/conversions.h"
#include "automation/dispatch_object.h"
#include "drawing/color.h"
#include "drawing/enums.h"
#include "drawing/errors.h"
#include "drawing/values.h"

namespace drawing {

enum class DoubleRule { kAny, kNonNegative, kPositive, kRatio };

// Raises 5 when `value` breaks `rule`; `member` names it in the description.
double CheckedDouble(double value, DoubleRule rule, const std::u16string& member);
// Raises 5 when `value` is outside `low` to `high`.
std::int32_t CheckedRange(std::int32_t value, std::int32_t low, std::int32_t high,
                          const std::u16string& member);

template <class T, class Owner>
void AddDouble(automation::MemberListBuilder<T>& builder, std::u16string name, double Owner::*field,
               DoubleRule rule = DoubleRule::kAny) {
  builder.GetPut(
      name, automation::Intrinsic(automation::VT_R8),
      [field](T& self) { return automation::Variant::Double(self.*field); },
      [field, rule, name](T& self, const automation::Variant& value) {
        // A member of any value takes infinities and NaN too, as a drawing may hold them;
        // a rule is checked on finite numbers only.
        self.*field = rule == DoubleRule::kAny
                          ? automation::DoubleFromVariant(value)
                          : CheckedDouble(FiniteDoubleFromVariant(value), rule, name);
      });
}

template <class T, class Owner>
void AddLong(automation::MemberListBuilder<T>& builder, std::u16string name,
             std::int32_t Owner::*field, std::int32_t low, std::int32_t high) {
  builder.GetPut(
      name, automation::Intrinsic(automation::VT_I4),
      [field](T& self) { return automation::Variant::Long(self.*field); },
      [field, low, high, name](T& self, const automation::Variant& value) {
        self.*field = CheckedRange(automation::LongFromVariant(value), low, high, name);
      });
}

template <class T, class Owner>
void AddInteger(automation::MemberListBuilder<T>& builder, std::u16string name,
                std::int16_t Owner::*field, std::int16_t low, std::int16_t high) {
  builder.GetPut(
      name, automation::Intrinsic(automation::VT_I2),
      [field](T& self) { return automation::Variant::Integer(self.*field); },
      [field, low, high, name](T& self, const automation::Variant& value) {
        self.*field = static_cast<std::int16_t>(
            CheckedRange(automation::IntegerFromVariant(value), low, high, name));
      });
}

template <class T, class Owner>
void AddBoolean(automation::MemberListBuilder<T>& builder, std::u16string name,
                bool Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_BOOL),
      [field](T& self) { return automation::Variant::Boolean(self.*field); },
      [field](T& self, const automation::Variant& value) {
        self.*field = automation::BooleanFromVariant(value);
      });
}

template <class T, class Owner>
void AddString(automation::MemberListBuilder<T>& builder, std::u16string name,
               std::u16string Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_BSTR),
      [field](T& self) { return automation::Variant::String(self.*field); },
      [field](T& self, const automation::Variant& value) {
        std::u16string scratch;
        self.*field = automation::TextOfVariant(value, scratch);
      });
}

template <class T, class Owner, class E>
void AddEnum(automation::MemberListBuilder<T>& builder, std::u16string name, E Owner::*field) {
  const EnumType& type = EnumTypeOf(E{});
  builder.GetPut(
      std::move(name), type.Declared(),
      [field](T& self) {
        return automation::Variant::Long(static_cast<std::int32_t>(self.*field));
      },
      [field, &type](T& self, const automation::Variant& value) {
        self.*field = static_cast<E>(type.ValueFromVariant(value));
      });
}

// A list of 3 Doubles; a put takes 2 or 3 numbers.
template <class T, class Owner>
void AddPoint(automation::MemberListBuilder<T>& builder, std::u16string name,
              Point3 Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_VARIANT),
      [field](T& self) { return VariantFromPoint(self.*field); },
      [field](T& self, const automation::Variant& value) {
        self.*field = PointFromVariant(value);
      });
}

// A flat list of Doubles, x, y, z of each vertex in turn.
template <class T, class Owner>
void AddVertices(automation::MemberListBuilder<T>& builder, std::u16string name,
                 std::vector<double> Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_VARIANT),
      [field](T& self) { return VariantFromDoubles(self.*field); },
      [field](T& self, const automation::Variant& value) {
        self.*field = VerticesFromVariant(value);
      });
}

// A list of Doubles of any length, which may be empty (see VariantFromList).
template <class T, class Owner>
void AddDoubles(automation::MemberListBuilder<T>& builder, std::u16string name,
                std::vector<double> Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_VARIANT),
      [field](T& self) { return VariantFromList(self.*field); },
      [field](T& self, const automation::Variant& value) { self.*field = ListFromVariant(value); });
}

// A flat list of Doubles, x, y, z of each vertex in turn, which may be empty.
template <class T, class Owner>
void AddVertexList(automation::MemberListBuilder<T>& builder, std::u16string name,
                   std::vector<double> Owner::*field) {
  builder.GetPut(
      std::move(name), automation::Intrinsic(automation::VT_VARIANT),
      [field](T& self) { return VariantFromList(self.*field); },
      [field](T& self, const automation::Variant& value) {
        self.*field = VertexListFromVariant(value);
      });
}

// A two-dimensional array of Doubles with `columns` columns (and `rows` rows unless 0). A put
// takes a two-dimensional array or a list of lists and keeps it as the two-dimensional array.
template <class T, class Owner>
void AddTable(automation::MemberListBuilder<T>& builder, std::u16string name, Table Owner::*field,
              std::uint32_t columns, std::uint32_t rows = 0) {
  builder.GetPut(
      name, automation::Intrinsic(automation::VT_VARIANT),
      [field](T& self) { return VariantFromTable(self.*field); },
      [field, columns, rows, name](T& self, const automation::Variant& value) {
        Table table = TableFromVariant(value);
        const bool empty_allowed = rows == 0 && table.rows == 0;
        if (!empty_allowed && (table.columns != columns || (rows != 0 && table.rows != rows))) {
          RaiseInvalidArgument(name + u" needs a table of " +
                               (rows ? automation::StringFromLong(static_cast<std::int32_t>(rows))
                                     : std::u16string(u"any number of")) +
                               u" rows by " +
                               automation::StringFromLong(static_cast<std::int32_t>(columns)) +
                               u" columns");
        }
        self.*field = std::move(table);
      });
}

// A color member: the get gives the member's own color object, so that a put of its
// StringValue changes the member in place; an assignable one also takes a color object or a
// color text by value.
template <class T, class Owner>
void AddColor(automation::MemberListBuilder<T>& builder, std::u16string name,
              Color& (Owner::*color)(), bool assignable) {
  auto get = [color](T& self) { return automation::Variant::Object((self.*color)().AsDispatch()); };
  if (!assignable) {
    builder.Get(std::move(name), NamedType<Color>(), get);
    return;
  }
  builder.GetPut(std::move(name), NamedType<Color>(), get,
                 [color](T& self, const automation::Variant& value) {
                   (self.*color)().SetValue(ColorValueFromVariant(value));
                 });
}

// A member that only reads a String.
template <class T, class F>
void AddReadOnlyString(automation::MemberListBuilder<T>& builder, std::u16string name, F read) {
  builder.Get(std::move(name), automation::Intrinsic(automation::VT_BSTR),
              [read](T& self) { return automation::Variant::String(read(self)); });
}

// Item(index): a read with one argument that answers a property get and a method call alike.
template <class T, class F>
void AddItemMember(automation::MemberListBuilder<T>& builder, automation::DeclaredType type,
                   F read) {
  automation::Member member{u"Item", std::move(type)};
  member.get = [read](automation::DispatchObject& self, const automation::Args& args) {
    return read(static_cast<T&>(self), args);
  };
  member.method = member.get;
  member.min_args = 1;
  member.max_args = 1;
  member.param_names = {u"iIndex"};
  builder.Add(std::move(member));
}

// The object of class T that a Variant holds; raises 424 or 91 when it holds none, 13 for an
// object of another class. `kind` names T in the description.
template <class T>
T& ObjectFromVariant(const automation::Variant& value, std::u16string_view kind) {
  auto* object = dynamic_cast<T*>(automation::ObjectOf(value));
  if (!object) {
    const bool vowel = !kind.empty() && std::u16string_view(u"aeiou").find(kind[0]) != kind.npos;
    RaiseTypeMismatch((vowel ? u"An " : u"A ") + std::u16string(kind) + u" object is expected");
  }
  return *object;
}

}  // namespace drawing
