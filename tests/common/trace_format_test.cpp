// The trace dialect: 16-bit and 32-bit conversions, strings, widths, flags,
// cutting at the buffer's end and malformed formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/trace_format.hpp"

namespace {

// Also checks that the returned count equals the length of the text, so each table row tests both.
// A negative count becomes "<error>", which lets failures be compared like ordinary texts.
std::string fmt(const char* format, ...) {
  char buf[1000];
  va_list ap;
  va_start(ap, format);
  int32_t n = format_16(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return "<error>";
  EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
  return buf;
}

struct Case {
  std::string got;
  const char* want;
};

// Values wrap at 16 bits: 40000 - 65536 = -25536, and 0x12345 is 74565, which leaves 74565 - 65536
// = 9029. The int32_t and uint32_t arguments pass exactly the 32 bits that the l conversions read;
// a host long may be wider.
TEST(TraceFormat, IntegersHaveTheDialectsWidths) {
  const Case cases[] = {
      {fmt("%d", 42), "42"},
      {fmt("%d", -1), "-1"},
      {fmt("%d", 65535), "-1"},  // a 16-bit int
      {fmt("%d", 40000), "-25536"},
      {fmt("%u", 65467), "65467"},
      {fmt("%u", -1), "65535"},
      {fmt("%u", 0x12345), "9029"},  // cut to 16 bits
      {fmt("%x", 0xABCDEF), "cdef"},
      {fmt("%X", 255), "FF"},
      {fmt("%04X", 10), "000A"},
      {fmt("%o", 8), "10"},
      {fmt("%ld", int32_t{-100000}), "-100000"},
      {fmt("%ld", int32_t{2147483647}), "2147483647"},
      {fmt("%lu", uint32_t{4294967295u}), "4294967295"},
      {fmt("%lX", uint32_t{040755}), "41ED"},
      {fmt("%lx", uint32_t{0xDEADBEEF}), "deadbeef"},
      {fmt("%c%c", 'o', 'k'), "ok"},
      {fmt("%5d|%-5d|", 12, 34), "   12|34   |"},
      {fmt("%*d", 6, 7), "     7"},
      {fmt("%+d % d", 5, 5), "+5  5"},
      {fmt("%.3d", 7), "007"},
      {fmt("%#x", 255), "0xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// F and N before s change nothing in the output. In the %-20s row the 8-character address is
// padded with 12 blanks, and the format's own 2 make 14.
TEST(TraceFormat, StringsWidthsAndPrecision) {
  const Case cases[] = {
      {fmt("%s", "abc"), "abc"},
      {fmt("%Fs/%s", "C:\\X", "y"), "C:\\X/y"},
      {fmt("%Ns", "near"), "near"},
      {fmt("%-20s  %s", "10.0.0.1", "\\c"), "10.0.0.1              \\c"},
      {fmt("%-15s|", "/c"), "/c             |"},
      {fmt("%8s|", "ab"), "      ab|"},
      {fmt("%.2s", "abcdef"), "ab"},
      {fmt("%.*s", 3, "abcdef"), "abc"},
      {fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
      {fmt("100%%"), "100%"},
      {fmt(""), ""},
      {fmt("plain text"), "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TraceFormat, MalformedFormatsAreErrors) {
  for (const char* f : {"%", "abc %", "%l", "%q", "%n", "%5"}) EXPECT_EQ(fmt(f, 1), "<error>") << f;
}

// The 1000-byte buffer holds 999 characters and the terminator, and the returned count is that of
// the stored text, not of the full one.
TEST(TraceFormat, LongTextIsCutAtTheBuffer) {
  std::string big(1500, 'x');
  char buf[1000];
  va_list ap;
  auto run = [&](const char* format, ...) {
    va_start(ap, format);
    int32_t n = format_16(buf, sizeof buf, format, ap);
    va_end(ap);
    return n;
  };
  EXPECT_EQ(run("%s", big.c_str()), 999);
  EXPECT_EQ(std::string(buf), std::string(999, 'x'));
  // The two letters and 997 x's fill the buffer, so buf[998] is an x and the Z is dropped.
  EXPECT_EQ(run("ab%sZ", big.c_str()), 999);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[998], 'x');
  EXPECT_EQ(run("%5000d", 1), 999);
}

}  // namespace
