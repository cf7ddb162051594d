/*
 * Turns failures of the command line into runtime errors with a standard number. RaiseFileError
 * picks the number through NumberForFileError and passes it to RaiseFailure, which does not
 * return. PrintFailure only prints and returns.
 */
#include "cli_error.h"

#include <cstdio>

#include "automation/error.h"
#include "automation/unicode.h"

namespace qnxml_cli {

void PrintFailure(std::int32_t number, const std::string& description) {
  std::fprintf(stderr, "error %d: %s\n", number, description.c_str());
}

void RaiseFailure(std::int32_t number, const std::string& what) {
  const std::u16string description(automation::StandardDescription(number));
  automation::Raise(automation::Error(number, {}, description + automation::FromUtf8(": " + what)));
}

std::int32_t NumberForFileError(const std::error_code& code) {
  // Comparing with std::errc matches by portable condition, not by raw system value. A code that
  // fits none of these tests ends as kPathFileAccessError.
  if (code == std::errc::no_such_file_or_directory) return automation::errnum::kPathNotFound;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
      code == std::errc::read_only_file_system) {
    return automation::errnum::kPermissionDenied;
  }
  if (code == std::errc::no_space_on_device) return automation::errnum::kDiskFull;
  return automation::errnum::kPathFileAccessError;
}

void RaiseFileError(const std::string& what, const std::error_code& code) {
  RaiseFailure(NumberForFileError(code), what + " (" + code.message() + ")");
}

}  // namespace qnxml_cli
