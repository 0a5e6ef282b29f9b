// A row is written by its upload worker while the window thread paints it:
// every field must be read whole, never torn. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"

namespace novu::files {
namespace {

TEST(FileData, FieldsAreReadWholeWhileAWorkerWritesThem) {
  auto row = std::make_shared<FileData>("dir/a.xml", 3);
  // Lengths from 0 to 5000 make the writes change the string's size and storage, so a mixed read
  // would fall outside the allowed set.
  const std::vector<std::string> texts = {"", std::string(100, 'x'), "open dir/a.xml: No such file or directory",
                                          std::string(5000, 'y')};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) {
      row->SetErr(texts[i % texts.size()]);
      row->SetIsPdf(i % 2 == 0);
      row->SetUploaded(i % 3 == 0);
      // The half is exact in a double, so a whole read is either the initial 0.0 or ends in .5.
      row->SetProccess(static_cast<double>(i) + 0.5);
    }
    done = true;
  });
  const std::set<std::string> allowed(texts.begin(), texts.end());
  std::vector<std::thread> painters;
  std::atomic<int> torn{0};
  for (int p = 0; p < 2; ++p) {
    // The row is captured by value, so each painter shares its ownership.
    painters.emplace_back([&, shared = row] {
      while (!done) {
        if (!allowed.count(shared->Err())) ++torn;
        const double s = shared->Proccess();
        // The flags read after this are not compared; reading them during the writes lets
        // ThreadSanitizer observe those accesses.
        if (s != 0.0 && s - static_cast<double>(static_cast<long>(s)) != 0.5) ++torn;
        (void)shared->IsPdf();
        (void)shared->Uploaded();
        (void)shared->HasErr();
      }
    });
  }
  worker.join();
  for (auto& p : painters) p.join();
  EXPECT_EQ(torn.load(), 0);
  // 19999 % 4 is 3, so the last text written is the one of 5000 characters.
  EXPECT_EQ(row->Err(), texts[19999 % texts.size()]);
  EXPECT_EQ(row->Proccess(), 19999.5);
  EXPECT_EQ(row->Path, "dir/a.xml");
  EXPECT_EQ(row->Size, 3);
}

}  // namespace
}  // namespace novu::files
