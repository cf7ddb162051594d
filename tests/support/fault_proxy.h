// Stands between the library and a drawing and makes the k-th late-bound call fail: every
// object the drawing hands out is wrapped the same way, so every call the library makes on the
// drawing is counted.
#pragma once

#include <memory>

#include "automation/dispatch.h"

namespace qntest {

inline constexpr std::int32_t kInjectedFaultNumber = 1001;
inline constexpr char16_t kInjectedFaultDescription[] = u"Injected fault";

struct FaultPlan {
  // The call (counted from 1) that fails; 0 lets every call through.
  long fail_at = 0;
  long calls = 0;
  bool fired = false;
};

// A proxy for `object` that counts its Invoke calls in `plan`.
automation::ComPtr<automation::IDispatch> WithFaults(automation::IDispatch* object,
                                                     std::shared_ptr<FaultPlan> plan);
// Proxies alive now, to prove none leaks.
long LiveFaultProxies();

}  // namespace qntest
