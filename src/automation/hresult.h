// Status codes and identifiers of the binary object model.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace automation {

using HResult = std::int32_t;
using DispId = std::int32_t;
using Lcid = std::uint32_t;

// Failure codes have the top bit set and exceed the largest positive HResult, so they are spelled
// as unsigned bits and converted with the bits kept: 0x80004005 becomes -2147467259.
constexpr HResult MakeHResult(std::uint32_t bits) {
  return static_cast<HResult>(bits);
}

inline constexpr HResult S_OK = 0;
// Also a success code: Succeeded(S_FALSE) is true, so a caller that must tell it from S_OK has to
// compare the value itself.
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HResult E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HResult E_POINTER = MakeHResult(0x80004003);
inline constexpr HResult E_FAIL = MakeHResult(0x80004005);
inline constexpr HResult E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HResult E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HResult E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HResult E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HResult CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HResult REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HResult SELFREG_E_CLASS = MakeHResult(0x80040201);
inline constexpr HResult DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HResult DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HResult DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HResult DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HResult DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HResult DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HResult DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HResult DISP_E_OVERFLOW = MakeHResult(0x8002000A);
inline constexpr HResult DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HResult DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
inline constexpr HResult DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000F);
inline constexpr HResult TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);

// Runtime errors travel as HRESULTs in the control facility: 0x800A0000 plus the number.
inline constexpr std::uint32_t kRuntimeErrorBase = 0x800A0000;
// The mask keeps the number from carrying into the facility bits: 13 gives 0x800A000D, while 70000
// keeps only its low 16 bits and gives 0x800A1170.
constexpr HResult RuntimeErrorHResult(std::int32_t number) {
  return MakeHResult(kRuntimeErrorBase + static_cast<std::uint32_t>(number & 0xFFFF));
}

// The sign bit alone decides, so zero and every positive code count as success.
constexpr bool Succeeded(HResult hr) {
  return hr >= 0;
}
constexpr bool Failed(HResult hr) {
  return hr < 0;
}

// In text form data1, data2 and data3 are the first three groups, written as numbers; the eight
// bytes of data4 follow in array order, two in the fourth group and six in the last. The
// initializers make a default Guid equal to GUID_NULL.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  friend bool operator==(const Guid&, const Guid&) = default;
  // Compares the members in declaration order, data4 byte by byte, which is also the order of the
  // texts GuidToString writes. Reordering the members would change how Guids sort.
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

inline constexpr Guid GUID_NULL{};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper case, as registries spell it.
std::string GuidToString(const Guid& guid);
// Parses the form GuidToString writes (braces optional); false when malformed.
bool GuidFromString(const std::string& text, Guid* guid);

}  // namespace automation
