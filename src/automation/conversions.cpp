/*
 * Converts between the runtime's value types over two shared routes, one to text and one to a
 * number. AppendVariantText picks a writer by the value's type and appends to the caller's string.
 * NumberOf reduces a scalar to a double, which IntegerFromDouble rounds and range-checks for the
 * integer types. Objects enter either route through DefaultValueOf, so a conversion can run an
 * object's own code and raise what that raises. ChangeType draws on both routes, and the functions
 * for a single type follow its steps. A failure is raised as an Error, not returned.
 */
#include "automation/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "automation/call.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "automation/typeinfo.h"
#include "automation/unicode.h"

namespace automation {
namespace {

// std::nearbyint follows the thread's floating-point rounding mode, so halves go to the even
// neighbour only while that mode is the default one: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) {
  return std::nearbyint(value);
}

// T may be at most 32 bits wide: its limits are then exact as doubles. The maximum of a 64-bit
// type would round up to 2^63 and let an unrepresentable value through.
template <class T>
T IntegerFromDouble(double value) {
  // Rounding comes before the range check, so for a 16-bit T 32767.4 fits, while 32767.5 becomes
  // 32768 and raises.
  const double rounded = RoundHalfEven(value);
  // Written as a negated "in range" so that NaN, which fails both comparisons, raises too; casting
  // it to an integer would be undefined.
  if (!(rounded >= static_cast<double>(std::numeric_limits<T>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<T>::max()))) {
    Raise(Error::Overflow());
  }
  return static_cast<T>(rounded);
}

// A Currency counts ten-thousandths: 12345 stands for 1.2345. Amounts beyond 2^53 units can lose
// their last digits here, which is why AppendCurrency does not go through a double.
double DoubleFromCurrency(Currency value) {
  return static_cast<double>(value.value) / 10000.0;
}

// The 96-bit magnitude is hi32 * 2^64 + lo64, divided by ten to the scale. A double keeps 53 bits
// of it, so long values come out rounded; AppendDecimal works on the integers instead.
double DoubleFromDecimal(const Decimal& value) {
  const double magnitude =
      static_cast<double>(value.hi32) * 18446744073709551616.0 + static_cast<double>(value.lo64);
  const double scaled = magnitude / std::pow(10.0, value.scale);
  return value.negative ? -scaled : scaled;
}

// Integer arithmetic throughout, so the text is exact: -12345 units split into 1 and 2345 and give
// "-1.2345".
void AppendCurrency(Currency value, std::u16string& out) {
  std::int64_t units = value.value;
  const bool negative = units < 0;
  // Negated as unsigned because the most negative 64-bit value has no positive counterpart in the
  // signed type.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : units;
  std::string text = std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction) {
    char digits[5];
    // The padding keeps the zeros after the point: 10500 units leave a fraction of 500, written
    // "0500" and trimmed to "05", so the text is "1.05" and not "1.5".
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string tail(digits);
    while (!tail.empty() && tail.back() == '0')
      tail.pop_back();
    text += "." + tail;
  }
  if (negative) out.push_back(u'-');
  AppendAscii(text, out);
}

void AppendDecimal(const Decimal& value, std::u16string& out) {
  // 96-bit magnitude to decimal digits by repeated division, least significant first.
  std::uint32_t parts[3] = {static_cast<std::uint32_t>(value.lo64),
                            static_cast<std::uint32_t>(value.lo64 >> 32), value.hi32};
  std::string reversed;
  while (parts[0] || parts[1] || parts[2]) {
    std::uint64_t remainder = 0;
    // Long division from the highest part down, each remainder carried into the next part. The
    // remainder stays below 10, so every partial quotient fits in 32 bits.
    for (int i = 2; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | parts[i];
      parts[i] = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
    }
    reversed.push_back(static_cast<char>('0' + remainder));
  }
  // Pads until there is one digit more than the scale, so that one always stands before the point.
  // Magnitude 5 with scale 2 becomes "005" and then "0.05"; a zero magnitude, which left no digits
  // at all, becomes "0".
  while (reversed.size() <= value.scale)
    reversed.push_back('0');
  std::string digits(reversed.rbegin(), reversed.rend());
  if (value.scale) {
    const std::size_t point = digits.size() - value.scale;
    std::string fraction = digits.substr(point);
    digits.resize(point);
    // Trailing zeros carry no value in the text: 150 with scale 2 gives "1.5", and 200 with scale
    // 2 gives "2" with no point.
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
    if (!fraction.empty()) digits += "." + fraction;
  }
  // A negative zero is written without its sign; the trimming above has already reduced 0.00 to
  // "0".
  if (value.negative && digits != "0") out.push_back(u'-');
  AppendAscii(digits, out);
}

// Days since 30 December 1899 to "M/D/YYYY", with " h:mm:ss AM" when there is a time. Before
// that day the whole part counts back and the fraction still is the time past midnight.
// Raises 6 outside the years 100 to 9999.
void AppendDate(double value, std::u16string& out) {
  // Day -657434 is 1 January 100 and day 2958465 is 31 December 9999. The bounds are one day
  // further out and exclusive, so a time of day on either end day still passes. NaN fails the test
  // and raises.
  if (!(value > -657435.0 && value < 2958466.0)) Raise(Error::Overflow());
  double whole = std::trunc(value);
  // The fraction's size is the time, whatever the sign: -1.25 is day -1 with 0.25 of a day,
  // 12/29/1899 6:00:00 AM.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400.0));
  if (seconds == 86400) {  // a time that rounds up to midnight belongs to the next day
    whole += 1;
    seconds = 0;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  const std::int64_t z = static_cast<std::int64_t>(whole) - 25569 + 719468;
  // z counts days from 1 March of year 0, which puts the leap day at the end of the counted year;
  // an era is 400 years, or 146097 days. For value 0, z is 693899, era 4, doe 109511, yoe 299 and
  // doy 304, which gives 12/30/1899.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March as 0, since from there the lengths repeat in groups of five
  // months with 153 days.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the counted year, so they belong to the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string text = std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
  // Midnight writes the date alone. Otherwise hours 0 and 12 both show as 12: 0.5 is 43200
  // seconds, " 12:00:00 PM".
  if (seconds) {
    const std::int64_t hour = seconds / 3600 % 24;
    char time[32];
    std::snprintf(time, sizeof time, " %d:%02d:%02d %s",
                  static_cast<int>(hour % 12 ? hour % 12 : 12), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), hour < 12 ? "AM" : "PM");
    text += time;
  }
  AppendAscii(text, out);
}

// The value of an object's default member, followed through objects until it is none. A
// chain that never ends (an object whose value leads back to it) raises 28 instead of
// exhausting the stack.
Variant DefaultValueOf(IDispatch* object) {
  constexpr int kMaxChain = 64;
  if (!object) Raise(Error::ObjectNotSet());
  // Reads the default member without arguments. An empty object reference raises 91, at the start
  // and further down the chain.
  Variant value = Invoke(object, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  // Deref makes a reference to an object count as an object. The first read is depth 1, so the
  // 64th read must give something other than an object.
  for (int depth = 1; value.Deref().Type() == VT_DISPATCH; ++depth) {
    if (depth == kMaxChain) Raise(Error::OutOfStackSpace());
    IDispatch* next = value.Deref().AsObject();
    if (!next) Raise(Error::ObjectNotSet());
    // `next` is borrowed from `value`, which keeps its reference until the call has returned and
    // the result is assigned.
    value = Invoke(next, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  }
  return value;
}

}  // namespace

void AppendLong(std::int32_t value, std::u16string& out) {
  char buffer[16];
  // The longest text, "-2147483648", has 11 characters, so the conversion cannot run out of room.
  // to_chars writes no terminator; `end` marks the length.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  AppendAscii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), out);
}

std::u16string StringFromLong(std::int32_t value) {
  std::u16string out;
  AppendLong(value, out);
  return out;
}

// Text already in `out` is kept, and Empty adds nothing to it.
void AppendVariantText(const Variant& input, std::u16string& out) {
  const Variant& value = input.Deref();
  switch (value.Type()) {
    case VT_EMPTY:
      return;
    case VT_NULL:
      Raise(Error::InvalidUseOfNull());
    case VT_I2:
      AppendLong(value.AsInteger(), out);
      return;
    case VT_I4:
      AppendLong(value.AsLong(), out);
      return;
    case VT_R4:
      AppendSingle(value.AsSingle(), out);
      return;
    case VT_R8:
      AppendDouble(value.AsDouble(), out);
      return;
    case VT_CY:
      AppendCurrency(value.AsCurrency(), out);
      return;
    case VT_DATE:
      AppendDate(value.AsDate(), out);
      return;
    case VT_BSTR:
      out += value.AsString();
      return;
    case VT_ERROR:
      AppendAscii("Error ", out);
      AppendLong(value.AsErrorCode(), out);
      return;
    case VT_BOOL:
      AppendAscii(value.AsBool() ? "True" : "False", out);
      return;
    case VT_DECIMAL:
      AppendDecimal(value.AsDecimal(), out);
      return;
    case VT_UI1:
      AppendLong(value.AsByte(), out);
      return;
    case VT_DISPATCH:
      // DefaultValueOf does not return an object, so this recursion goes one level deep.
      AppendVariantText(DefaultValueOf(value.AsObject()), out);
      return;
    default:
      break;
  }
  Raise(Error::TypeMismatch());
}

std::u16string StringFromVariant(const Variant& value) {
  std::u16string out;
  AppendVariantText(value, out);
  return out;
}

// Goes straight to DoubleFromString, so "True" and "False" get no special handling here as they do
// in NumberOf. A 32-bit integer is exact in a double.
std::int32_t LongFromString(std::u16string_view text) {
  return IntegerFromDouble<std::int32_t>(DoubleFromString(text));
}

std::int16_t IntegerFromString(std::u16string_view text) {
  return IntegerFromDouble<std::int16_t>(DoubleFromString(text));
}

std::uint8_t ByteFromString(std::u16string_view text) {
  return IntegerFromDouble<std::uint8_t>(DoubleFromString(text));
}

// The words are tried first because they are not numbers. A number is compared unrounded, so "0.2"
// is True.
bool BooleanFromString(std::u16string_view text) {
  const std::u16string_view word = TrimNumberBlanks(text);
  if (EqualsIgnoreCase(word, u"True")) return true;
  if (EqualsIgnoreCase(word, u"False")) return false;
  return DoubleFromString(word) != 0;
}

namespace {

// The number a scalar Variant holds, for numeric conversions; raises for non-numbers.
double NumberOf(const Variant& value) {
  switch (value.Type()) {
    case VT_EMPTY:
      return 0;
    case VT_NULL:
      Raise(Error::InvalidUseOfNull());
    case VT_I2:
      return value.AsInteger();
    case VT_I4:
      return value.AsLong();
    case VT_R4:
      return value.AsSingle();
    case VT_R8:
      return value.AsDouble();
    case VT_CY:
      return DoubleFromCurrency(value.AsCurrency());
    case VT_DATE:
      return value.AsDate();
    case VT_BSTR: {
      const std::u16string_view word = TrimNumberBlanks(value.AsString());
      // The length test spares most texts the comparison. True counts as -1, the same as a Boolean
      // value below, so LongFromVariant gives -1 for either.
      if (word.size() == 4 && EqualsIgnoreCase(word, u"True")) return -1;
      if (word.size() == 5 && EqualsIgnoreCase(word, u"False")) return 0;
      return DoubleFromString(value.AsString());
    }
    case VT_BOOL:
      return value.AsBool() ? -1 : 0;
    case VT_DECIMAL:
      return DoubleFromDecimal(value.AsDecimal());
    case VT_UI1:
      return value.AsByte();
    case VT_DISPATCH:
      return NumberOf(DefaultValueOf(value.AsObject()));
    default:
      Raise(Error::TypeMismatch());
  }
}

// What ChangeType does for a scalar destination before it converts: the value itself when it
// already has the type, 13 for arrays and references.
void RequireScalar(const Variant& value) {
  if (value.IsArray() || value.IsByRef()) Raise(Error::TypeMismatch());
}

Decimal DecimalFromDouble(double number) {
  Decimal result;
  result.negative = number < 0;
  double magnitude = std::fabs(number);
  // The bound is 2^96, the first magnitude that 96 bits cannot hold.
  if (magnitude >= 7.9228162514264337593543950335e28) Raise(Error::Overflow());
  std::uint8_t scale = 0;
  // Shifts the point right until the number is whole: 1.25 becomes 12.5, then 125 with scale 2.
  // Numbers that never get there stop at 15 decimals or once the magnitude reaches 1e14, about the
  // digits a double can vouch for.
  while (scale < 15 && magnitude != std::floor(magnitude) && magnitude < 1e14) {
    magnitude *= 10;
    ++scale;
  }
  const double rounded = std::nearbyint(magnitude);
  // The cast drops the part below 2^64, which then goes into lo64; a magnitude of 2^64 gives hi32
  // 1 and lo64 0.
  result.hi32 = static_cast<std::uint32_t>(rounded / 18446744073709551616.0);
  result.lo64 = static_cast<std::uint64_t>(rounded - static_cast<double>(result.hi32) *
                                                         18446744073709551616.0);
  result.scale = scale;
  return result;
}

}  // namespace

// The numeric and Boolean conversions give what ChangeType to their type gives, without
// building the intermediate Variant.
double DoubleFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_R8) return value.AsDouble();
  RequireScalar(value);
  return NumberOf(value);
}

std::int32_t LongFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_I4) return value.AsLong();
  RequireScalar(value);
  return IntegerFromDouble<std::int32_t>(NumberOf(value));
}

std::int16_t IntegerFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_I2) return value.AsInteger();
  RequireScalar(value);
  return IntegerFromDouble<std::int16_t>(NumberOf(value));
}

// Tests the unrounded number, so 0.4 is True although LongFromVariant turns it into 0.
bool BooleanFromVariant(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.Type() == VT_BOOL) return value.AsBool() != 0;
  RequireScalar(value);
  if (value.Type() == VT_BSTR) return BooleanFromString(value.AsString());
  return NumberOf(value) != 0;
}

// Settles the cases that need no number first: a value already of the type, arrays, text and
// objects. What remains passes through a double. An array converts only to its own type or to
// VT_VARIANT.
Variant ChangeType(const Variant& input, VarType type) {
  const Variant& value = input.Deref();
  if (value.Type() == type && !value.IsByRef()) return value;
  if (value.IsArray() || value.IsByRef()) {
    if (type == VT_VARIANT) return value;
    Raise(Error::TypeMismatch());
  }
  switch (type) {
    case VT_VARIANT:
      return value;
    case VT_EMPTY:
      return Variant();
    case VT_BSTR:
      return Variant::String(StringFromVariant(value));
    case VT_DISPATCH:
      if (value.Type() == VT_DISPATCH) return value;
      Raise(Error::TypeMismatch());
    case VT_NULL:
      if (value.Type() == VT_NULL) return value;
      Raise(Error::TypeMismatch());
    default:
      break;
  }
  if (value.Type() == VT_BSTR && type == VT_BOOL) {
    return Variant::Boolean(BooleanFromString(value.AsString()));
  }
  // Texts reach every numeric type the same way, "True" and "False" included.
  const double number = NumberOf(value);
  // Null has raised 94 in NumberOf by now, whichever of these types was asked for.
  switch (type) {
    case VT_I2:
      return Variant::Integer(IntegerFromDouble<std::int16_t>(number));
    case VT_I4:
      return Variant::Long(IntegerFromDouble<std::int32_t>(number));
    case VT_UI1:
      return Variant::Byte(IntegerFromDouble<std::uint8_t>(number));
    case VT_R4:
      // Infinity and NaN pass on as they are; a finite number beyond the range of a float raises 6
      // instead of being narrowed.
      if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
        Raise(Error::Overflow());
      }
      return Variant::Single(static_cast<float>(number));
    case VT_R8:
      return Variant::Double(number);
    case VT_DATE:
      return Variant::Date(number);
    case VT_BOOL:
      return Variant::Boolean(number != 0);
    case VT_CY: {
      // Scales to ten-thousandths before rounding: 1.5 gives 15000 units. The limit lies a little
      // below the 64-bit maximum, so the cast stays defined, and NaN fails the test.
      const double units = std::nearbyint(number * 10000.0);
      if (!(std::fabs(units) < 9.2e18)) Raise(Error::Overflow());
      return Variant::FromCurrency(Currency{static_cast<std::int64_t>(units)});
    }
    case VT_DECIMAL:
      return Variant::FromDecimal(DecimalFromDouble(number));
    case VT_ERROR:
      if (value.Type() == VT_ERROR) return value;
      Raise(Error::TypeMismatch());
    default:
      Raise(Error::TypeMismatch());
  }
}

// The mask strips the array and reference flags, so the code of an array gives its element's name.
// The views point to literals and stay valid.
std::u16string_view TypeNameOfVarType(VarType type) {
  switch (type & VT_TYPEMASK) {
    case VT_EMPTY:
      return u"Empty";
    case VT_NULL:
      return u"Null";
    case VT_I2:
      return u"Integer";
    case VT_I4:
      return u"Long";
    case VT_R4:
      return u"Single";
    case VT_R8:
      return u"Double";
    case VT_CY:
      return u"Currency";
    case VT_DATE:
      return u"Date";
    case VT_BSTR:
      return u"String";
    case VT_DISPATCH:
      return u"Object";
    case VT_ERROR:
      return u"Error";
    case VT_BOOL:
      return u"Boolean";
    case VT_VARIANT:
      return u"Variant";
    case VT_UNKNOWN:
      return u"Unknown";
    case VT_DECIMAL:
      return u"Decimal";
    case VT_UI1:
      return u"Byte";
    default:
      return u"Unknown";
  }
}

std::u16string TypeName(const Variant& input) {
  const Variant& value = input.Deref();
  if (value.IsArray()) {
    return std::u16string(TypeNameOfVarType(value.Type() & VT_TYPEMASK)) + u"()";
  }
  if ((value.Type() & VT_TYPEMASK) == VT_DISPATCH && !value.IsByRef()) {
    IDispatch* object = value.AsObject();
    if (!object) return u"Nothing";
    // The class's own name comes first, then that of its interface, and "Object" when neither has
    // one.
    std::u16string name = TypeInfoName(ClassInfoOf(object).Get());
    if (name.empty()) name = TypeInfoName(InterfaceInfoOf(object).Get());
    return name.empty() ? std::u16string(u"Object") : name;
  }
  return std::u16string(TypeNameOfVarType(value.Type()));
}

}  // namespace automation
