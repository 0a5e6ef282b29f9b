// SHA-256 as the journal writes it: the standard's vectors, the lengths
// around the 64-byte block's padding edges, threads hashing at once, and the
// system's sha256sum where there is one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "journal/sha256.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using novu::journal::Sha256Hex;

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
      // Bytes that are not text: a zero and the high half.
      {std::string("\0\x80\xff", 3),
       "5240672d7b51756b829ad0ef8d9468b7a078afa2f410484fd3892dab47becb72"},
  };
  for (const auto& c : cases) {
    const auto hex = Sha256Hex(c.input);
    ASSERT_FALSE(hex.err) << hex.err.Text();
    EXPECT_EQ(hex.value, c.digest) << c.input.size();
  }
}

// The first `n` bytes of one sequence, for each length around the edges
// where the padding and the length move into another block (digests from an
// independent implementation).
TEST(Sha256, LengthsAroundTheBlockEdges) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  const struct {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
      {300, "04773f8726c81cafcfa1a09a82664b98b00d2021031a1715bca1154f2dad3472"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(std::string_view(data).substr(0, c.length)).value, c.digest) << c.length;
  }
}

// The upload workers hash at once: each thread's digests are those of its
// own input, whatever the others are hashing meanwhile.
TEST(Sha256, ThreadsHashingAtOnceGetTheirOwnDigests) {
  constexpr int kThreads = 6;
  std::vector<std::string> inputs, expected;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(std::string(1000 + 611 * t, static_cast<char>('a' + t)));
    expected.push_back(Sha256Hex(inputs.back()).value);
    ASSERT_EQ(expected.back().size(), 64u);
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (Sha256Hex(inputs[t]).value != expected[t]) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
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
  EXPECT_EQ(run.out.substr(0, 64), Sha256Hex(bytes).value);
#endif
}

}  // namespace
