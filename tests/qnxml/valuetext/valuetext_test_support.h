// Helpers shared by the value-text tests: the error a call raises, a process locale whose
// decimal separator is the comma, and a readable form of lists.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/safearray.h"
#include "automation/variant.h"

namespace qnxml_test {

// The error that `action` raises; a test failure when it raises none.
template <class Action>
std::optional<automation::Error> ErrorOf(Action&& action) {
  try {
    action();
  } catch (const automation::Error& error) {
    return error;
  }
  ADD_FAILURE() << "no automation error raised";
  return std::nullopt;
}

template <class Action>
std::int32_t ErrorNumberOf(Action&& action) {
  const std::optional<automation::Error> error = ErrorOf(std::forward<Action>(action));
  return error ? error->Number() : 0;
}

// Switches the C and C++ locales to one that writes "2,5" for as long as it lives.
class CommaLocale {
 public:
  CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)), saved_global_(std::locale()) {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name)) {
        std::locale::global(std::locale(name));
        active_ = true;
        return;
      }
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    std::locale::global(saved_global_);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool Active() const { return active_; }

 private:
  std::string saved_;
  std::locale saved_global_;
  bool active_ = false;
};

// The elements of a one-dimensional Variant list of Doubles; a failure for anything else.
inline std::vector<double> DoublesOf(const automation::Variant& list) {
  std::vector<double> values;
  EXPECT_EQ(list.Type(), automation::VT_ARRAY | automation::VT_VARIANT);
  const automation::SafeArray* array = list.AsArray();
  if (!array) return values;
  EXPECT_EQ(array->Dims(), 1);
  EXPECT_EQ(array->LBound(1), 0);
  for (std::uint32_t i = 0; i < array->Count(1); ++i) {
    const automation::Variant& element = array->VariantData()[i];
    EXPECT_EQ(element.Type(), automation::VT_R8) << "element " << i;
    values.push_back(element.Type() == automation::VT_R8 ? element.AsDouble() : 0.0);
  }
  return values;
}

// The rows of a list of lists of Doubles.
inline std::vector<std::vector<double>> RowsOf(const automation::Variant& list) {
  std::vector<std::vector<double>> rows;
  EXPECT_EQ(list.Type(), automation::VT_ARRAY | automation::VT_VARIANT);
  const automation::SafeArray* array = list.AsArray();
  if (!array) return rows;
  for (std::uint32_t i = 0; i < array->Count(1); ++i) {
    rows.push_back(DoublesOf(array->VariantData()[i]));
  }
  return rows;
}

}  // namespace qnxml_test
