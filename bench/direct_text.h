// Value text in UTF-8 for the baselines, written and read straight from C++ values: lists
// "[1,2.5,0]", tables "{[1,2][3,4]}", 15-digit doubles, "True"/"False" and color texts, in the
// notation of the drawing file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/color.h"
#include "drawing/values.h"

namespace bench {

// Appenders: each adds the text of one value to `out`.
void AppendDouble(double value, std::string& out);
void AppendLong(std::int32_t value, std::string& out);
void AppendBoolean(bool value, std::string& out);
void AppendPoint(const drawing::Point3& point, std::string& out);
void AppendList(std::span<const double> values, std::string& out);
void AppendTable(const drawing::Table& table, std::string& out);
void AppendColor(const drawing::ColorValue& color, std::string& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::u16string_view text, std::string& out);

// Readers: each raises std::invalid_argument for text that is no such value.
double ReadDouble(std::string_view text);
std::int32_t ReadLong(std::string_view text);
bool ReadBoolean(std::string_view text);
drawing::Point3 ReadPoint(std::string_view text);
// The numbers of "[a,b,...]"; "[]" gives none.
std::vector<double> ReadList(std::string_view text);
// "{[a,b][c,d]}"; "{}" gives the table without rows.
drawing::Table ReadTable(std::string_view text);
drawing::ColorValue ReadColor(std::string_view text);
// The pieces of "[a,b,...]" cut at ",", as they are; "[]" gives none.
std::vector<std::string_view> ReadTextList(std::string_view text);
// UTF-8 to UTF-16 into `out` (replacing its content); malformed bytes become U+FFFD.
void ReadUtf16(std::string_view text, std::u16string& out);
std::u16string ReadUtf16(std::string_view text);

}  // namespace bench
