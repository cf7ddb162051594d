// The binary interfaces of the object model: reference counting, late binding, class factories,
// and a smart pointer for references.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "hresult.h"
#include "variant.h"

namespace automation {

// These are bits and may be combined: a call with 3 (get and method) lets InvokeMember use
// whichever of the two the member offers, the get first.
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Identifies an object's default member, the one DefaultValueOf reads.
inline constexpr DispId DISPID_VALUE = 0;
// What GetIDsOfNames stores for a name it cannot resolve.
inline constexpr DispId DISPID_UNKNOWN = -1;
// The identifier under which a put passes its new value, as its one named argument.
inline constexpr DispId DISPID_PROPERTYPUT = -3;
inline constexpr DispId MEMBERID_NIL = -1;

inline constexpr Lcid kLocaleUsEnglish = 1033;

// Arguments of Invoke, the last argument first, as automation passes them.
struct DispParams {
  // For f(1, 2), rgvarg[0] holds 2 and rgvarg[1] holds 1.
  Variant* rgvarg = nullptr;
  // Named arguments come first in rgvarg, and entry k here identifies rgvarg[k]. Their number is
  // included in cArgs.
  DispId* rgdispidNamedArgs = nullptr;
  std::uint32_t cArgs = 0;
  std::uint32_t cNamedArgs = 0;
};

// Filled when Invoke returns DISP_E_EXCEPTION. The strings belong to the structure, so the
// receiver frees nothing.
struct ExcepInfo {
  std::uint16_t wCode = 0;
  std::u16string bstrSource;
  std::u16string bstrDescription;
  HResult scode = S_OK;
};

// The order of the virtual methods is the binary layout callers rely on, so neither reorder nor
// insert any. A pointer obtained from QueryInterface carries a reference that its receiver must
// release.
class IUnknown {
 public:
  virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  // Protected and not virtual: an object cannot be deleted through an interface, and the
  // destructor takes no slot in the method table.
  ~IUnknown() = default;
};

class ITypeInfo;

class IDispatch : public IUnknown {
 public:
  virtual HResult GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HResult GetTypeInfo(std::uint32_t index, Lcid lcid, ITypeInfo** type_info) = 0;
  // names[0] is the member and the names after it are its parameters; `ids` needs room for `count`
  // entries.
  virtual HResult GetIDsOfNames(const Guid& iid, const char16_t* const* names, std::uint32_t count,
                                Lcid lcid, DispId* ids) = 0;
  virtual HResult Invoke(DispId id, const Guid& iid, Lcid lcid, std::uint16_t flags,
                         DispParams* params, Variant* result, ExcepInfo* excep_info,
                         std::uint32_t* arg_err) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HResult CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  virtual HResult LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Gives the type information of an object's class (its coclass).
class IProvideClassInfo : public IUnknown {
 public:
  virtual HResult GetClassInfo(ITypeInfo** type_info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IProvideClassInfo{
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_ITypeLib{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  // Moves the reference along without touching the count.
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // The parameter is already a copy or a moved value, so after the swap it releases the old
  // reference as it goes out of scope. Assigning a pointer to itself keeps the count balanced.
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* p) {
    // For pointers that arrive already counted, such as those from QueryInterface; the constructor
    // would add a second reference that nobody releases.
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // The caller now owns the reference and must release it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    // The member is cleared before Release, because the object's destructor may run there and lead
    // back to this pointer.
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out-parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  // T must be the interface whose identifier is asked for, since the slot is written untyped.
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// Reference counting and interface queries for an object that offers one interface besides
// IUnknown. Deleted when its last reference goes.
template <class Interface>
class SingleInterfaceObject : public Interface {
 public:
  explicit SingleInterfaceObject(const Guid& iid) : iid_(iid) {}
  SingleInterfaceObject(const SingleInterfaceObject&) = delete;
  SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

  HResult QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    // The count is returned from the local copy because the members are gone after the deletion.
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual so that `delete this` runs the derived destructor, protected so that only Release ends
  // the object.
  virtual ~SingleInterfaceObject() = default;

 private:
  Guid iid_;
  // Starts at zero: the creator must take the first reference, for example with ComPtr's
  // constructor. Attach on a new object would leave it uncounted.
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace automation
