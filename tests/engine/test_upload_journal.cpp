// The upload command with a journal, headless, against the stand-in service:
// workers record while the journal's writer writes, and a second press skips
// what the first recorded. Under ThreadSanitizer too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "engine/upload.h"
#include "files/files.h"
#include "journal/journal.h"
#include "journal/sha256.h"
#include "shell/errorlog.h"
#include "support/dev_server.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace novu;
using ::testing::HasSubstr;

namespace {

const char kUser[] = "diario@novu.mx";
const char kPass[] = "secreto-2";
const std::string kA = "AAA010101AAA", kB = "BBB020202BBB";

class QuietDisplay : public engine::RunDisplay {
 public:
  void RunStarted(int) override {}
  void RowDone(const FinishedRow&) override {}
  void BatchDone(int) override {}
  void RunEnded(int, double) override {}
};

class Form : public engine::UploadForm {
 public:
  Error Submit(engine::Usuario& u) override {
    u.Correo = kUser;
    u.Password = kPass;
    return {};
  }
  void ShowError(const std::string&, const std::string& text) override { ADD_FAILURE() << text; }
};

class UploadJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "cfdi");
    log_ = std::make_unique<shell::ErrorLog>(novu::testing::Utf8Of(dir_ / "error.log"));
    server_ = std::make_unique<novu::testing::DevServer>(
        DORVEL_DEV_SERVER, dir_ / "server", novu::testing::AccountsJson(kUser, kPass, {kA, kB}));
    ASSERT_TRUE(server_->Ok());
    api::SetServer(server_->Url());
    // Thirteen files owned by both accounts: three batches, 26 entries.
    for (int i = 0; i < 13; ++i) {
      const fs::path p = dir_ / "cfdi" / ("f" + std::to_string(i) + ".xml");
      std::ofstream(p, std::ios::binary) << novu::testing::Cfdi33(kA, kB, 500 + size_t(i));
      rows_.push_back(std::make_shared<files::FileData>(novu::testing::Utf8Of(p), 0));
    }
  }

  // One press with the journal at `path`; the texts the run said it was
  // unavailable with.
  std::vector<std::string> Press(const std::string& path, bool skip) {
    std::vector<std::string> unavailable;
    std::mutex mu;
    Form form;
    QuietDisplay display;
    std::atomic<bool> cancel{false};
    engine::UploadCommand command(form, display, *log_, cancel);
    command.SetJournal({path, skip, [&](const std::string& text) {
                          std::lock_guard guard(mu);
                          unavailable.push_back(text);
                        }});
    command.Press(rows_);
    command.WaitIdle();
    last_ = command.LastRun();
    return unavailable;
  }

  novu::testing::TempFolder tmp_;
  fs::path dir_ = novu::testing::U8Path(tmp_.path());
  std::string journal_ = novu::testing::Utf8Of(dir_ / "uploads.db");
  std::unique_ptr<shell::ErrorLog> log_;
  std::unique_ptr<novu::testing::DevServer> server_;
  files::FileList rows_;
  engine::UploadCommand::RunTotals last_;
};

TEST_F(UploadJournal, ARunRecordsEveryAcceptedUploadAndTheNextSkipsThem) {
  EXPECT_TRUE(Press(journal_, true).empty());
  EXPECT_EQ(last_.totalcfdis, 26);
  bool missing = true;
  auto read = journal::Journal::OpenToRead(journal_, missing);
  ASSERT_TRUE(read.value) << read.err.Text();
  const auto entries = read.value->History({});
  ASSERT_EQ(entries.value.size(), 26u) << "all written once the run has ended";
  for (const journal::Entry& e : entries.value) EXPECT_EQ(e.email, kUser);
  read.value.reset();

  EXPECT_TRUE(Press(journal_, true).empty());
  EXPECT_EQ(last_.totalcfdis, 0);
  for (const auto& row : rows_) {
    EXPECT_EQ(row->Outcome(), files::RowOutcome::kAlreadyUploaded) << row->Path;
    EXPECT_THAT(row->Note(), HasSubstr("Ya subido a " + kA + " el "));
    EXPECT_THAT(row->Note(), HasSubstr("; Ya subido a " + kB + " el "));
  }
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 26), 26);
}

TEST_F(UploadJournal, AJournalThatCannotBeOpenedIsToldOnceAndTheRunGoesOn) {
  fs::create_directories(dir_ / "uploads.db" / "x");
  const std::vector<std::string> told = Press(journal_, true);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], HasSubstr("Registro de subidas no disponible"));
  EXPECT_EQ(last_.totalcfdis, 26);
  for (const auto& row : rows_) EXPECT_EQ(row->Outcome(), files::RowOutcome::kUploaded);
}

TEST_F(UploadJournal, ARunOverARelativeFolderRecordsFullPaths) {
  // The history is read later, from wherever: the entries name the files
  // whole, whatever folder the run was started in.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  files::FileList relative;
  for (int i = 0; i < 2; ++i)
    relative.push_back(std::make_shared<files::FileData>("cfdi/f" + std::to_string(i) + ".xml", 0));
  rows_ = relative;
  EXPECT_TRUE(Press(journal_, false).empty());
  fs::current_path(before);
  bool missing = true;
  auto read = journal::Journal::OpenToRead(journal_, missing);
  ASSERT_TRUE(read.value) << read.err.Text();
  const auto entries = read.value->History({});
  ASSERT_EQ(entries.value.size(), 4u);
  for (const journal::Entry& e : entries.value) {
    EXPECT_TRUE(fs::path(novu::testing::U8Path(e.path)).is_absolute()) << e.path;
    EXPECT_TRUE(fs::equivalent(novu::testing::U8Path(e.path), dir_ / "cfdi" / (e.name + ".xml")))
        << e.path;
  }
}

// A journal not much larger than the run is read whole as the run starts; a
// larger one is asked per document. Both must skip exactly the same pairs.
class UploadJournalLookup : public UploadJournal, public ::testing::WithParamInterface<int> {};

TEST_P(UploadJournalLookup, SkipsExactlyThePairsTheJournalHolds) {
  const auto bytes = [&](int i) {
    std::ifstream in(dir_ / "cfdi" / ("f" + std::to_string(i) + ".xml"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(dir_ / "cfdi" / "f3.pdf", std::ios::binary) << "%PDF-1.4 aparecido despues";
  {
    auto opened = journal::Journal::Open(journal_);
    ASSERT_TRUE(opened.value) << opened.err.Text();
    journal::Journal& j = *opened.value;
    const auto record = [&](const std::string& xml, const std::string& pdf,
                            const std::string& rfc) {
      journal::Entry e;
      e.xmlSha256 = journal::Sha256Hex(xml).value;
      e.pdfSha256 = pdf.empty() ? std::string() : journal::Sha256Hex(pdf).value;
      e.rfc = rfc;
      e.name = "n";
      e.path = "/antes/n.xml";
      e.email = kUser;
      e.time = journal::UtcSeconds(2026, 3, 1, 17, 5, 9);
      ASSERT_FALSE(j.Record(e));
    };
    record(bytes(0), "", kA);  // f0: both accounts hold it
    record(bytes(0), "", kB);
    record(bytes(1), "", kA);        // f1: only the first
    record(bytes(2) + " ", "", kA);  // f2: changed since
    record(bytes(2) + " ", "", kB);
    record(bytes(3), "", kA);  // f3: uploaded before its PDF appeared
    record(bytes(3), "", kB);
    record(bytes(5), "", "CCC030303CCC");  // f5: an account of another login
    for (int i = 0; i < GetParam(); ++i) record("otro " + std::to_string(i), "x", kA);
  }

  EXPECT_TRUE(Press(journal_, true).empty());
  EXPECT_EQ(rows_[0]->Outcome(), files::RowOutcome::kAlreadyUploaded);
  EXPECT_THAT(rows_[0]->Note(), HasSubstr("Ya subido a " + kA + " el 01/03/2026"));
  EXPECT_EQ(rows_[1]->Outcome(), files::RowOutcome::kUploaded);
  EXPECT_THAT(rows_[1]->Note(), HasSubstr("Ya subido a " + kA));
  EXPECT_THAT(rows_[1]->Note(), ::testing::Not(HasSubstr(kB)));
  for (int i = 2; i < 13; ++i) {
    EXPECT_EQ(rows_[size_t(i)]->Outcome(), files::RowOutcome::kUploaded) << i;
    EXPECT_EQ(rows_[size_t(i)]->Note(), "") << i;
  }
  // f1 once, the other eleven twice.
  EXPECT_EQ(last_.totalcfdis, 23);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 23), 23);
}

INSTANTIATE_TEST_SUITE_P(ReadWholeOrPerDocument, UploadJournalLookup, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("ReadWhole")
                                                  : std::string("AskedPerDocument");
                         });

}  // namespace
