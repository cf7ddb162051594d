// How deep the recursive walks of a drawing may go. A drawing needs fewer than 20 levels;
// past the limit a walk raises 28 "Out of stack space" instead of overflowing the stack.
#pragma once

#include "automation/error.h"

namespace qnxml {

inline constexpr int kMaxNestingDepth = 256;

inline void CheckNestingDepth(int depth) {
  if (depth > kMaxNestingDepth) automation::Raise(automation::Error::OutOfStackSpace());
}

}  // namespace qnxml
