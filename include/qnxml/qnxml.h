// The public interface of the qnXML in-process server: the class qnXML with its dual
// interface _qnXML, and the class qnDXF with its dual interface _qnDXF, each created through
// the server's class factories. What each method takes, returns and raises: docs/api.md
// (installed as share/doc/qnxml/api.md).
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace qnxml {

// Fixed for all time: clients are built against them.
inline constexpr automation::Guid CLSID_qnXML{
    0xCDB52F89, 0x6F1C, 0x46D3, {0x8C, 0x52, 0x8F, 0x2C, 0x2C, 0x69, 0xCC, 0x2E}};
inline constexpr automation::Guid IID__qnXML{
    0xBAE692F7, 0x2108, 0x43EA, {0xA4, 0x0D, 0xCC, 0x5A, 0xF0, 0xCC, 0xAA, 0xDA}};
inline constexpr automation::Guid LIBID_QuarnelXML{
    0x22F5B5B4, 0x9F0C, 0x4693, {0x98, 0x2B, 0xEE, 0x2C, 0x9E, 0xA2, 0xBA, 0x79}};

inline constexpr automation::Guid CLSID_qnDXF{
    0x7E3A41C2, 0x95D0, 0x4B8E, {0xA1, 0x6F, 0x3D, 0x52, 0xC8, 0x0E, 0x77, 0x19}};
inline constexpr automation::Guid IID__qnDXF{
    0x0F6B2D95, 0xC4E1, 0x4A37, {0xB8, 0x2C, 0x61, 0x9E, 0xD4, 0x03, 0x5A, 0xF8}};

inline constexpr const char* kProgId = "QuarnelXML.qnXML";
inline constexpr const char* kDxfProgId = "QuarnelXML.qnDXF";

inline constexpr automation::DispId DISPID_LoadXML = 0x60030000;
inline constexpr automation::DispId DISPID_SaveXML = 0x60030001;
inline constexpr automation::DispId DISPID_ArrayDeleteRow = 0x6003000C;

// Dual: callable through this virtual table or by name through IDispatch. Each method returns
// a status; its value result travels in the last parameter. A failing method returns
// 0x800A0000 plus the runtime error number, and automation::TakeErrorInfo() on the calling
// thread then gives number, source and description.
class _qnXML : public automation::IDispatch {
 public:
  // Empties the active document of oDraw and fills it from the file; *result is 0, the parse
  // error's code, or the number of the error that ended the load (shown in a message box).
  virtual automation::HResult LoadXML(const automation::Variant& oDraw,
                                      const std::u16string& FileName, std::int32_t* result) = 0;
  // Writes the active document of oDraw to the file; *result is 0.
  virtual automation::HResult SaveXML(const automation::Variant& oDraw,
                                      const std::u16string& FileName, std::int32_t* result) = 0;
  // Removes row nRow of the list held in *aData, in place; *result is True (-1) or False (0).
  virtual automation::HResult ArrayDeleteRow(automation::Variant* aData, std::int32_t nRow,
                                             automation::VariantBool* result) = 0;

 protected:
  ~_qnXML() = default;
};

inline constexpr automation::DispId DISPID_ExportDXF = 0x60030000;
inline constexpr automation::DispId DISPID_ImportDXF = 0x60030001;

// Dual, with the conventions of _qnXML.
class _qnDXF : public automation::IDispatch {
 public:
  // Writes the active document of oDraw to the file as DXF of Version ("R12", "R2000",
  // "R2018"; "" is R2018); *result is 0.
  virtual automation::HResult ExportDXF(const automation::Variant& oDraw,
                                        const std::u16string& FileName,
                                        const std::u16string& Version, std::int32_t* result) = 0;
  // Not implemented yet: fails with runtime error 445.
  virtual automation::HResult ImportDXF(const automation::Variant& oDraw,
                                        const std::u16string& FileName, std::int32_t* result) = 0;

 protected:
  ~_qnDXF() = default;
};

}  // namespace qnxml
