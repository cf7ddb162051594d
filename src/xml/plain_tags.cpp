#include "xml/plain_tags.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xml {

const char* NameOf(TagKernel kernel) {
  switch (kernel) {
    case TagKernel::kNone:
      break;
    case TagKernel::kSse2:
      return "SSE2";
    case TagKernel::kAvx2:
      return "AVX2";
    case TagKernel::kAvx512:
      return "AVX-512";
  }
  return "none";
}

#if defined(__x86_64__)
namespace {

// Bit i of each mask stands for byte i of a 64-byte chunk.
struct ChunkMasks {
  std::uint64_t open;    // '<'
  std::uint64_t close;   // '>'
  std::uint64_t quote;   // '"'
  std::uint64_t equals;  // '='
  // An apostrophe, or a '<' that opens a comment, CDATA, a DOCTYPE or a processing instruction:
  // left to the scan.
  bool other;
};

// Each kernel reads 65 bytes for a chunk: the byte after it tells what its last '<' opens.
struct Sse2 {
  static ChunkMasks Classify(const unsigned char* bytes) {
    ChunkMasks m{0, 0, 0, 0, false};
    __m128i other = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
      const auto* at = bytes + 16 * part;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
      const auto bits = [&](__m128i matches) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(matches))} << (16 * part);
      };
      const __m128i open = is(v, '<');
      m.open |= bits(open);
      m.close |= bits(is(v, '>'));
      m.quote |= bits(is(v, '"'));
      m.equals |= bits(is(v, '='));
      const __m128i declaration = _mm_and_si128(open, _mm_or_si128(is(next, '!'), is(next, '?')));
      other = _mm_or_si128(other, _mm_or_si128(is(v, '\''), declaration));
    }
    m.other = _mm_movemask_epi8(other) != 0;
    return m;
  }

  static std::uint64_t PrefixXor(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift *= 2) {
      bits ^= bits << shift;
    }
    return bits;
  }
};

struct Avx2 {
  [[gnu::target("avx2"), gnu::always_inline]] static __m256i Is(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
  }

  [[gnu::target("avx2"), gnu::always_inline]] static std::uint64_t Bits(__m256i matches) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(matches));
  }

  [[gnu::target("avx2")]] static ChunkMasks Classify(const unsigned char* bytes) {
    ChunkMasks m{0, 0, 0, 0, false};
    __m256i other = _mm256_setzero_si256();
    for (int part = 0; part < 2; ++part) {
      const auto* at = bytes + 32 * part;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      const int shift = 32 * part;
      const __m256i open = Is(v, '<');
      m.open |= Bits(open) << shift;
      m.close |= Bits(Is(v, '>')) << shift;
      m.quote |= Bits(Is(v, '"')) << shift;
      m.equals |= Bits(Is(v, '=')) << shift;
      const __m256i declaration =
          _mm256_and_si256(open, _mm256_or_si256(Is(next, '!'), Is(next, '?')));
      other = _mm256_or_si256(other, _mm256_or_si256(Is(v, '\''), declaration));
    }
    m.other = !_mm256_testz_si256(other, other);
    return m;
  }

  [[gnu::target("pclmul")]] static std::uint64_t PrefixXor(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }
};

struct Avx512 : Avx2 {
  [[gnu::target("avx512bw"), gnu::always_inline]] static std::uint64_t Is(__m512i v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }

  [[gnu::target("avx512bw")]] static ChunkMasks Classify(const unsigned char* bytes) {
    const __m512i v = _mm512_loadu_si512(bytes);
    const __m512i next = _mm512_loadu_si512(bytes + 1);
    const std::uint64_t open = Is(v, '<');
    const std::uint64_t declaration = open & (Is(next, '!') | Is(next, '?'));
    return {open, Is(v, '>'), Is(v, '"'), Is(v, '='), (Is(v, '\'') | declaration) != 0};
  }
};

struct Vouched {
  bool sure;
  std::uint64_t ends;  // the '>' that end tags
};

// The arithmetic that vouches for tags, chunk after chunk; what crosses from one chunk to the
// next are the carries of two sums, the quotes' parity and whether the chunk ended in a '='.
//
// Adding a tag's '<' bit to the run of bytes that are not '>' from it on carries up to the
// tag's first '>': the tag's bits turn to zero and the '>' to one. A second '<' in that run
// receives a carry and stays one, which tells it. So does a second '=' when the '=' are added
// to the tag's inner bytes. The prefix parity of the quotes marks the bytes of values: a
// tag's quotes are a value's opening and closing quotes in turn, each opening one right after
// the tag's only '='; a '>' inside a value (an odd count of quotes) or a '=' not followed by
// an opening quote is a doubt. What passes has no attribute, or one with a double-quoted value.
template <class Kernel>
class TagArithmetic {
 public:
  [[gnu::always_inline]] Vouched Vouch(const ChunkMasks& m) {
    const std::uint64_t not_close = ~m.close;
    // The sums' carries out of the chunk are read from their top bits, which holds wherever no
    // doubt is.
    const std::uint64_t swept = not_close + m.open + tag_goes_on_;
    const std::uint64_t in_tag = not_close & ~swept;  // '<' up to the byte before its '>'
    const std::uint64_t inner = in_tag & ~m.open;
    const std::uint64_t ends = m.close & ((in_tag << 1) | tag_goes_on_);
    tag_goes_on_ = in_tag >> 63;

    const std::uint64_t equals = m.equals & inner;
    const std::uint64_t quotes = m.quote & inner;
    const std::uint64_t equals_sum = inner + equals + equals_go_on_;
    equals_go_on_ = (inner & ~equals_sum) >> 63;
    const std::uint64_t in_value = Kernel::PrefixXor(quotes) ^ value_goes_on_;
    value_goes_on_ = 0 - (in_value >> 63);
    const std::uint64_t after_equals = (equals << 1) | (last_equals_ >> 63);
    last_equals_ = equals;

    const std::uint64_t doubts = (swept & m.open)                        // a '<' inside a tag
                                 | (m.close & ~ends)                     // a '>' in text
                                 | (equals_sum & equals)                 // a second '='
                                 | ((quotes & in_value) ^ after_equals)  // a quote out of place
                                 | (in_value & ends);                    // a '>' inside a value
    return {doubts == 0 && !m.other, ends};
  }

 private:
  std::uint64_t tag_goes_on_ = 0;    // 1 when a tag runs on into the next chunk
  std::uint64_t equals_go_on_ = 0;   // 1 when it holds a '=' so far
  std::uint64_t value_goes_on_ = 0;  // all ones when a value runs on
  std::uint64_t last_equals_ = 0;    // the last chunk's '=' inside tags
};

template <class Kernel>
[[gnu::always_inline]] inline PlainTagRun SkipWith(std::string_view text, std::size_t from,
                                                   std::size_t limit) {
  constexpr std::size_t kChunk = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // A chunk is read with the byte after it.
  const std::size_t last = std::min(limit, text.size() - (text.empty() ? 0 : 1));
  TagArithmetic<Kernel> arithmetic;
  std::size_t end = from;
  for (std::size_t at = from; at + kChunk <= last; at += kChunk) {
    const Vouched vouched = arithmetic.Vouch(Kernel::Classify(bytes + at));
    if (!vouched.sure) return {end, at + kChunk};
    if (vouched.ends != 0) {
      end = at + kChunk - static_cast<std::size_t>(std::countl_zero(vouched.ends));
    }
  }
  return {end, limit};
}

// Each kernel's loop is compiled for its instruction set, with its classifier inlined.
[[gnu::flatten]] PlainTagRun SkipSse2(std::string_view text, std::size_t from, std::size_t limit) {
  return SkipWith<Sse2>(text, from, limit);
}

[[gnu::target("avx2,bmi,pclmul"), gnu::flatten]] PlainTagRun SkipAvx2(std::string_view text,
                                                                      std::size_t from,
                                                                      std::size_t limit) {
  return SkipWith<Avx2>(text, from, limit);
}

[[gnu::target("avx512bw,bmi,pclmul"), gnu::flatten]] PlainTagRun SkipAvx512(std::string_view text,
                                                                            std::size_t from,
                                                                            std::size_t limit) {
  return SkipWith<Avx512>(text, from, limit);
}

}  // namespace

bool Supports(TagKernel kernel) {
  switch (kernel) {
    case TagKernel::kNone:
    case TagKernel::kSse2:
      return true;
    case TagKernel::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("pclmul");
    case TagKernel::kAvx512:
      return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("pclmul");
  }
  return false;
}

TagKernel BestTagKernel() {
  for (const TagKernel kernel : {TagKernel::kAvx512, TagKernel::kAvx2}) {
    if (Supports(kernel)) return kernel;
  }
  return TagKernel::kSse2;
}

PlainTagRun SkipPlainTags(std::string_view text, std::size_t from, std::size_t limit,
                          TagKernel kernel) {
  switch (kernel) {
    case TagKernel::kNone:
      break;
    case TagKernel::kSse2:
      return SkipSse2(text, from, limit);
    case TagKernel::kAvx2:
      return SkipAvx2(text, from, limit);
    case TagKernel::kAvx512:
      return SkipAvx512(text, from, limit);
  }
  return {from, limit};
}

#else  // no kernel but the scan's own

bool Supports(TagKernel kernel) {
  return kernel == TagKernel::kNone;
}

TagKernel BestTagKernel() {
  return TagKernel::kNone;
}

PlainTagRun SkipPlainTags(std::string_view, std::size_t from, std::size_t limit, TagKernel) {
  return {from, limit};
}

#endif

}  // namespace xml
