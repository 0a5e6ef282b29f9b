// SHA-256 against the standard's vectors, fed whole and in pieces, and
// against the system's sha256sum where there is one.
#include <gtest/gtest.h>

#include <string>

#include "journal/sha256.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using novu::journal::Sha256;
using novu::journal::Sha256Hex;

std::string Hex(std::array<std::uint8_t, 32> digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const auto b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

TEST(Sha256, KnownVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block's padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size();
    Sha256 plain(true);
    plain.Update(c.input);
    EXPECT_EQ(Hex(plain.Finish()), c.digest) << c.input.size() << " without the extensions";
  }
}

// Every way of cutting the bytes gives the digest of the whole: pieces that
// end inside a block, on its edge and across several blocks.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  for (std::size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 128u, 300u}) {
    const std::string whole = Sha256Hex(data.substr(0, len));
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      Sha256 h;
      for (std::size_t at = 0; at < len; at += piece)
        h.Update(std::string_view(data).substr(at, std::min(piece, len - at)));
      EXPECT_EQ(Hex(h.Finish()), whole) << len << " in pieces of " << piece;
    }
  }
}

// Where the processor has SHA extensions they give the plain code's digests,
// for every length around the block edges and for long inputs.
TEST(Sha256, ProcessorExtensionsAgreeWithThePlainCode) {
  if (!Sha256::UsesProcessorExtensions()) GTEST_SKIP() << "no SHA extensions on this processor";
  std::string data;
  std::uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1664525u + 1013904223u;
    data += static_cast<char>(x >> 24);
  }
  for (std::size_t len = 0; len < 300; ++len) {
    Sha256 plain(true), fast;
    plain.Update(std::string_view(data).substr(0, len));
    fast.Update(std::string_view(data).substr(0, len));
    ASSERT_EQ(Hex(fast.Finish()), Hex(plain.Finish())) << len;
  }
  Sha256 plain(true), fast;
  plain.Update(data);
  fast.Update(data);
  EXPECT_EQ(Hex(fast.Finish()), Hex(plain.Finish()));
}

TEST(Sha256, AgreesWithSha256sum) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: sha256sum is a tool of the build machine";
#else
  novu::testing::TempFolder tmp;
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131) ^ (i >> 3));
  const std::string path = tmp.Write("doc.xml", bytes);
  const auto run = novu::testing::Run("/usr/bin/sha256sum", {path});
  if (!run.started || run.status != 0) GTEST_SKIP() << "no sha256sum here";
  EXPECT_EQ(run.out.substr(0, 64), Sha256Hex(bytes));
#endif
}

}  // namespace
