// Base64 as the wire writes a document and as the pictures are read back:
// the standard alphabet with padding, nothing else accepted.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.h"

namespace novu {
namespace {

TEST(Base64Test, StandardPaddedAlphabet) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two characters that differ between alphabets, and every bit set.
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    std::string out = "prefix";
    base64::Append(out, c.in);
    EXPECT_EQ(out, "prefix" + c.want);
    EXPECT_EQ(base64::Length(c.in.size()), c.want.size());
  }
}

TEST(Base64, DecodesTheStandardAlphabetWithPadding) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"Zm9", std::nullopt},       // not a multiple of four
      {"Zm9v\n", std::nullopt},    // no white space
      {"Z===", std::nullopt},      // too much padding
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Z=g=", std::nullopt},      // a digit after padding
      {"-_-_", std::nullopt},      // the URL alphabet is not accepted
  };
  for (const auto& c : cases) EXPECT_EQ(base64::Decode(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace novu
