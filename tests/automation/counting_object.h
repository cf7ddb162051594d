// A dispatch object that only counts its references, for tests that check that every AddRef
// is balanced by a Release. It lives on the stack and is never deleted through Release.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"

namespace automation_test {

// The count starts at 0 rather than 1, so a caller that takes one reference and gives it back
// leaves Refs() at 0. The dispatch methods are stubs that answer with fixed statuses and leave the
// count alone; it moves in AddRef, Release and a successful QueryInterface.
class CountingObject final : public automation::IDispatch {
 public:
  CountingObject() = default;
  // A copy would carry its own count and split the references between two objects, so copying is
  // off.
  CountingObject(const CountingObject&) = delete;
  CountingObject& operator=(const CountingObject&) = delete;
  ~CountingObject() = default;

  std::uint32_t Refs() const { return refs_; }

  automation::HResult QueryInterface(const automation::Guid& iid, void** object) override {
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch) {
      *object = static_cast<automation::IDispatch*>(this);
      // The pointer handed out counts as one reference, which the caller has to give back with
      // Release.
      AddRef();
      return automation::S_OK;
    }
    *object = nullptr;
    return automation::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  // The count is unsigned: one Release too many takes it from 0 to 4294967295, which a test sees
  // in Refs().
  std::uint32_t Release() override { return --refs_; }
  automation::HResult GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return automation::S_OK;
  }
  automation::HResult GetTypeInfo(std::uint32_t, automation::Lcid,
                                  automation::ITypeInfo** type_info) override {
    *type_info = nullptr;
    return automation::E_NOTIMPL;
  }
  automation::HResult GetIDsOfNames(const automation::Guid&, const char16_t* const*, std::uint32_t,
                                    automation::Lcid, automation::DispId* ids) override {
    ids[0] = automation::DISPID_UNKNOWN;
    return automation::DISP_E_UNKNOWNNAME;
  }
  automation::HResult Invoke(automation::DispId, const automation::Guid&, automation::Lcid,
                             std::uint16_t, automation::DispParams*, automation::Variant*,
                             automation::ExcepInfo*, std::uint32_t*) override {
    return automation::DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::uint32_t refs_ = 0;
};

}  // namespace automation_test
