// The data-parallel look over runs of tags against the byte-wise scan: on any bytes, every
// kernel this processor runs must give the prescan's verdict that the scan alone gives, and
// vouch only up to the end of a tag.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "xml/plain_tags.h"
#include "xml/reader_prescan.h"
#include "xml/text_map.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_plain_tags: %s\n  text: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

void Expect(bool condition, const char* what, std::string_view text) {
  if (!condition) Fail(what, text);
}

xml::Prescan PrescanWith(std::string_view text, xml::TagKernel kernel) {
  xml::TextMap map(text.size());
  return xml::PrescanText(text, &map, kernel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const xml::Prescan expected = PrescanWith(text, xml::TagKernel::kNone);
  for (const xml::TagKernel kernel :
       {xml::TagKernel::kSse2, xml::TagKernel::kAvx2, xml::TagKernel::kAvx512}) {
    if (!xml::Supports(kernel)) continue;
    const xml::Prescan prescan = PrescanWith(text, kernel);
    Expect(prescan.failure.has_value() == expected.failure.has_value(),
           "a kernel changed whether the text fails", text);
    Expect(prescan.plain == expected.plain, "a kernel changed whether the text is plain", text);
    Expect(prescan.check_names == expected.check_names &&
               prescan.line_controls == expected.line_controls,
           "a kernel changed what the characters tell", text);
    const xml::PlainTagRun run = xml::SkipPlainTags(text, 0, text.size(), kernel);
    Expect(run.end <= run.stop && run.stop <= text.size(), "a run out of order", text);
    Expect(run.end == 0 || text[run.end - 1] == '>', "a run that does not end at a tag's end",
           text);
  }
  return 0;
}
