#include "xml/plain_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/reader_prescan.h"
#include "xml/text_map.h"

namespace xml {
namespace {

constexpr TagKernel kAllKernels[] = {TagKernel::kNone, TagKernel::kSse2, TagKernel::kAvx2,
                                     TagKernel::kAvx512};

std::vector<TagKernel> SupportedKernels() {
  std::vector<TagKernel> kernels;
  for (const TagKernel kernel : kAllKernels) {
    if (Supports(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

Prescan PrescanWith(const std::string& text, TagKernel kernel) {
  TextMap map(text.size());
  return PrescanText(text, &map, kernel);
}

struct MarkupCase {
  const char* markup;
  bool plain;
};

// Every kernel this processor runs finds `text`, which holds `c` at `at`, as plain as `c` says.
void ExpectEveryKernelsVerdict(const std::string& text, const MarkupCase& c, std::size_t at) {
  for (const TagKernel kernel : SupportedKernels()) {
    const Prescan prescan = PrescanWith(text, kernel);
    ASSERT_FALSE(prescan.failure) << c.markup;
    EXPECT_EQ(prescan.plain, c.plain) << c.markup << " at " << at << ", kernel " << NameOf(kernel);
  }
}

TEST(PlainTags, TheProcessorRunsTheBestKernel) {
  EXPECT_TRUE(Supports(BestTagKernel()));
  EXPECT_TRUE(Supports(TagKernel::kNone));
}

// Every construct, placed at each of 64 offsets after a run of plain tags, so that it meets the
// border of two chunks at each of its bytes: every kernel must reach the byte-wise scan's
// verdict.
TEST(PlainTags, EveryKernelJudgesMarkupAsTheScanDoesAtEveryOffset) {
  const MarkupCase cases[] = {
      {"<a b=\"1\"/>", true},
      {"<a/><b></b></a>", true},
      {"<a b=\"\"/>", true},
      {"<a b='1'/>", true},
      {"<a b = \"1\"/>", true},
      {"<abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz "
       "b=\"a long value that runs over a whole chunk of sixty-four bytes and more\"/>",
       true},
      {"<a>x > y \" = ' z</a>", true},
      {"<a><!-- c --><?p d?><![CDATA[<b c=\"1\" d=\"2\">]]></a>", true},
      {"<a b=\"1\" c=\"2\"/>", false},
      {"<a b=\"1\"c=\"2\"/>", false},
      {"<a b=\"x<y\"/>", false},
      {"<a<b>", false},
      {"<a b=\"x>y\"/>", false},
      {"<a b=\"1'\"/>", false},
      {"<a b='1\"'/>", false},
      {"<a b=\"=\"/>", false},
      {"<a b=/>", false},
      {"<a \"1\"/>", false},
      {"<a b=\"1/>", false},
      {"<a b=\"1\" \"/>", false},
      {"<a>x ]]> y</a>", false},
      {"<a b=\"&amp;\"/>", false},
      {"<!-- a -- b -->", false},
      {"<?p a\rb?>", false},
      {"<!DOCTYPE a>", false},
  };
  for (const MarkupCase& c : cases) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      // Plain tags before and after, so that the case lies inside a run the kernels look at.
      std::string text = "<r>" + std::string(offset, 'x') + "<t v=\"1\"/>";
      for (int i = 0; i < 3; ++i)
        text += "<t v=\"22\"/>";
      text += c.markup;
      for (int i = 0; i < 12; ++i)
        text += "<t v=\"333\"/>";
      text += "</r>";
      ExpectEveryKernelsVerdict(text, c, offset);
    }
  }
}

// The sweep hands the kernels 64 KiB at a time: a tag across the border of two blocks is
// followed by the scan, and the next block's run starts after it.
TEST(PlainTags, EveryKernelJudgesATagAcrossTheBorderOfTwoBlocksAsTheScanDoes) {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const MarkupCase cases[] = {
      {"<a b=\"1\"/>", true},
      {"<a b=\"1\" c=\"2\"/>", false},
      {"<a b=\"x<y\"/>", false},
      {"<!-- a -- b -->", false},
  };
  for (const MarkupCase& c : cases) {
    for (std::size_t before = kBlock - 24; before < kBlock + 4; ++before) {
      std::string text = "<r>";
      while (text.size() + 12 < before)
        text += "<t v=\"1\"/>";
      text += std::string(before - text.size(), 'x');
      text += c.markup;
      while (text.size() < kBlock + 200)
        text += "<t v=\"1\"/>";
      text += "</r>";
      ExpectEveryKernelsVerdict(text, c, before);
    }
  }
}

// What a kernel vouches for: up to the end of the last tag in the chunks before the first doubt,
// never into the chunk that holds it or into a tag cut off by the limit.
TEST(PlainTags, AKernelVouchesUpToTheLastTagBeforeItsFirstDoubt) {
  std::string text;
  std::vector<std::size_t> tag_ends;
  while (text.size() < 300) {
    text += text.size() % 3 == 0 ? "<Color Value=\"7\"/>" : "</qnLayer>";
    tag_ends.push_back(text.size());
  }
  const auto last_end_within = [&](std::size_t limit) {
    std::size_t end = 0;
    for (const std::size_t tag_end : tag_ends) {
      if (tag_end <= limit) end = tag_end;
    }
    return end;
  };
  struct Expected {
    const char* name;
    std::string text;
    std::size_t limit;
    std::size_t end;
    std::size_t stop;
  };
  std::string doubtful = text;
  doubtful.replace(140, 1, "<");  // inside the third chunk
  const Expected cases[] = {
      {"all plain, the limit at the text's end", text, text.size(), last_end_within(256),
       text.size()},
      {"a limit inside a tag", text, 100, last_end_within(64), 100},
      {"a doubt in the third chunk", doubtful, doubtful.size(), last_end_within(128), 192},
      {"less than a chunk", text, 63, 0, 63},
  };
  for (const Expected& c : cases) {
    for (const TagKernel kernel : SupportedKernels()) {
      if (kernel == TagKernel::kNone) continue;
      const PlainTagRun run = SkipPlainTags(c.text, 0, c.limit, kernel);
      EXPECT_EQ(run.end, c.end) << c.name << ", kernel " << NameOf(kernel);
      EXPECT_EQ(run.stop, c.stop) << c.name << ", kernel " << NameOf(kernel);
    }
  }
  EXPECT_EQ(SkipPlainTags(text, 5, text.size(), TagKernel::kNone).end, 5u);
}

// The kernel's own verdict on a tag that the border of two chunks cuts after each of its bytes
// (up to a '>' at the last byte of the next chunk): what passes from chunk to chunk must carry
// it. A plain tag is vouched for with all the tags after it up to the last whole chunk; a tag
// in doubt stops the kernel before it. The scan would hide a lost carry, so this asks the
// kernel alone.
TEST(PlainTags, AKernelCarriesATagAcrossEveryChunkBorder) {
  constexpr std::size_t kBorder = 128;  // between the second and the third chunk
  const MarkupCase cases[] = {
      {"<t v=\"1234567890\"/>", true},
      {"</qnLayer>", true},
      {"<t>", true},
      {"<abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz/>", true},
      {"<t v=\"1\" w=\"2\"/>", false},  // a second '='
      {"<t v=\"a>b\"/>", false},        // a '>' inside the value
      {"<t v=\"a<b\"/>", false},        // a '<' inside the tag
      {"<t v=1/>", false},              // a '=' without a quote after it
      {"<t v=\"1'\"/>", false},
  };
  for (const MarkupCase& c : cases) {
    const std::string tag = c.markup;
    for (std::size_t cut = 1; cut < tag.size(); ++cut) {
      // Tags and text up to `cut` bytes before the border, the tag, and tags after it.
      std::string text;
      while (text.size() + 4 <= kBorder - cut)
        text += "<t/>";
      text += std::string(kBorder - cut - text.size(), 'x');
      const std::size_t tag_start = text.size();
      text += tag;
      std::vector<std::size_t> ends_after = {text.size()};
      while (text.size() < 5 * 64) {
        text += "<t/>";
        ends_after.push_back(text.size());
      }
      const std::size_t whole_chunks = (text.size() - 1) / 64 * 64;
      std::size_t expected_end = 0;
      for (const std::size_t end : ends_after) {
        if (end <= whole_chunks) expected_end = end;
      }
      for (const TagKernel kernel : SupportedKernels()) {
        if (kernel == TagKernel::kNone) continue;
        const PlainTagRun run = SkipPlainTags(text, 0, text.size(), kernel);
        if (c.plain) {
          EXPECT_EQ(run.end, expected_end)
              << c.markup << " cut after " << cut << " bytes, kernel " << NameOf(kernel);
        } else {
          EXPECT_LE(run.end, tag_start)
              << c.markup << " cut after " << cut << " bytes, kernel " << NameOf(kernel);
        }
      }
    }
  }
}

}  // namespace
}  // namespace xml
