// The command line's own failures, raised as runtime errors: a standard number with its
// description and what was being done.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace qnxml_cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints the one line a failure prints: "error <number>: <description>".
void PrintFailure(std::int32_t number, const std::string& description);

// Raises `number` with the description "<standard description>: <what>".
[[noreturn]] void RaiseFailure(std::int32_t number, const std::string& what);
// The runtime number for a failed file operation: 76 not found, 70 permission denied,
// 61 disk full, 75 otherwise.
std::int32_t NumberForFileError(const std::error_code& code);
// RaiseFailure for a file operation that failed with `code`, which it names after `what`.
[[noreturn]] void RaiseFileError(const std::string& what, const std::error_code& code);

}  // namespace qnxml_cli
