/*
 * Stands in front of an automation object and makes one chosen call fail. Every Invoke on a proxy
 * counts up a plan shared with the proxies it hands out, so the count runs across the objects
 * reached that way from the first. Objects among the arguments are unwrapped on the way in and
 * objects in the result are wrapped on the way out; calls that ask only for names or types pass
 * through uncounted.
 */
#include "support/fault_proxy.h"

#include <atomic>
#include <vector>

#include "automation/error.h"

namespace qntest {
namespace {

using automation::ComPtr;
using automation::HResult;
using automation::IDispatch;
using automation::Variant;

// Up in the constructor and down in the destructor, so a count that stays above zero shows a
// reference not released.
std::atomic<long> g_live{0};

class FaultProxy final : public IDispatch, public automation::IProvideClassInfo {
 public:
  FaultProxy(IDispatch* inner, std::shared_ptr<FaultPlan> plan)
      : inner_(inner), plan_(std::move(plan)) {
    ++g_live;
  }

  // The result is borrowed: the proxy's own reference keeps it alive.
  static IDispatch* Unwrapped(IDispatch* object) {
    auto* proxy = dynamic_cast<FaultProxy*>(object);
    return proxy ? proxy->inner_.Get() : object;
  }

  HResult QueryInterface(const automation::Guid& iid, void** object) override {
    if (!object) return automation::E_POINTER;
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else if (iid == automation::IID_IProvideClassInfo) {
      *object = static_cast<automation::IProvideClassInfo*>(this);
    } else {
      // Returns early because the inner object has counted its own reference; calls through such
      // an interface bypass the plan.
      return inner_->QueryInterface(iid, object);
    }
    AddRef();
    return automation::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // Kept in a local, since refs_ is gone after the delete.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HResult GetTypeInfoCount(std::uint32_t* count) override {
    return inner_->GetTypeInfoCount(count);
  }
  HResult GetTypeInfo(std::uint32_t index, automation::Lcid lcid,
                      automation::ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, lcid, info);
  }
  HResult GetIDsOfNames(const automation::Guid& iid, const char16_t* const* names,
                        std::uint32_t count, automation::Lcid lcid,
                        automation::DispId* ids) override {
    return inner_->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HResult GetClassInfo(automation::ITypeInfo** info) override {
    ComPtr<automation::IProvideClassInfo> provider;
    HResult hr = inner_->QueryInterface(automation::IID_IProvideClassInfo, provider.PutVoid());
    if (automation::Failed(hr)) return hr;
    return provider->GetClassInfo(info);
  }

  HResult Invoke(automation::DispId id, const automation::Guid& iid, automation::Lcid lcid,
                 std::uint16_t flags, automation::DispParams* params, Variant* result,
                 automation::ExcepInfo* excep_info, std::uint32_t* arg_err) override {
    // Only the exact number fails: with fail_at 3, calls 1 and 2 pass, the third fails without
    // reaching the object, and the fourth passes again.
    if (++plan_->calls == plan_->fail_at) {
      plan_->fired = true;
      if (excep_info) {
        excep_info->bstrSource = u"FaultProxy";
        excep_info->bstrDescription = kInjectedFaultDescription;
        excep_info->scode = automation::RuntimeErrorHResult(kInjectedFaultNumber);
      }
      return automation::DISP_E_EXCEPTION;
    }
    // The drawing must see its own objects among the arguments, not proxies.
    std::vector<Variant> args;
    automation::DispParams inner_params;
    if (params) {
      inner_params = *params;
      for (std::uint32_t i = 0; i < params->cArgs; ++i)
        args.push_back(Unwrap(params->rgvarg[i]));
      // Taken after the loop, as push_back may move the elements. The caller's own array stays as
      // it was.
      inner_params.rgvarg = args.data();
    }
    // Received here first so that an object can be wrapped, and because result may be null.
    Variant value;
    const HResult hr = inner_->Invoke(id, iid, lcid, flags, params ? &inner_params : nullptr,
                                      &value, excep_info, arg_err);
    if (automation::Succeeded(hr) && result) *result = Wrap(std::move(value));
    return hr;
  }

 private:
  ~FaultProxy() { --g_live; }

  static Variant Unwrap(const Variant& argument) {
    const Variant& value = argument.Deref();
    if (value.Type() == automation::VT_DISPATCH && value.AsObject()) {
      return Variant::Object(Unwrapped(value.AsObject()));
    }
    return value;
  }
  Variant Wrap(Variant value) const {
    if (value.Type() != automation::VT_DISPATCH || !value.AsObject()) return value;
    return Variant::Object(WithFaults(value.AsObject(), plan_).Get());
  }

  ComPtr<IDispatch> inner_;
  std::shared_ptr<FaultPlan> plan_;
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace

ComPtr<IDispatch> WithFaults(IDispatch* object, std::shared_ptr<FaultPlan> plan) {
  // refs_ starts at 0, so the reference this ComPtr takes is the first.
  return ComPtr<IDispatch>(new FaultProxy(object, std::move(plan)));
}

long LiveFaultProxies() {
  return g_live;
}

}  // namespace qntest
