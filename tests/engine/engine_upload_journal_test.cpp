// The upload command with a journal, headless, against the stand-in service:
// workers record while the journal's writer writes, and a second press skips
// what the first recorded. Under ThreadSanitizer too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "engine/row.h"
#include "engine/upload.h"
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
    client_ = std::make_unique<api::Client>(server_->Url());
    // Thirteen files owned by both accounts: three batches, 26 entries.
    for (int i = 0; i < 13; ++i) {
      const fs::path p = dir_ / "cfdi" / ("f" + std::to_string(i) + ".xml");
      std::ofstream(p, std::ios::binary) << novu::testing::Cfdi33(kA, kB, 500 + size_t(i));
      rows_.push_back(std::make_shared<engine::FileData>(novu::testing::Utf8Of(p), 0));
    }
  }

  // An entry of an earlier run, on 01/03/2026.
  static void RecordEarlier(journal::Journal& j, const std::string& xml, const std::string& pdf,
                            const std::string& rfc, const std::string& uuid = "") {
    journal::Entry e;
    e.xmlSha256 = journal::Sha256Hex(xml).value;
    e.pdfSha256 = pdf.empty() ? std::string() : journal::Sha256Hex(pdf).value;
    e.rfc = rfc;
    e.name = "n";
    e.path = "/antes/n.xml";
    e.email = kUser;
    e.uuid = uuid;
    e.time = journal::UtcSeconds(2026, 3, 1, 17, 5, 9);
    ASSERT_FALSE(j.Record(e));
  }

  // One press with the journal at `path`; the texts the run said it was
  // unavailable with.
  std::vector<std::string> Press(const std::string& path, bool skip) {
    std::vector<std::string> unavailable;
    std::mutex mu;
    Form form;
    QuietDisplay display;
    std::atomic<bool> cancel{false};
    engine::UploadCommand command(form, display, *log_, *client_, cancel);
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
  std::unique_ptr<api::Client> client_;
  engine::FileList rows_;
  engine::UploadCommand::RunTotals last_;
};

TEST_F(UploadJournal, ARunRecordsEveryAcceptedUploadAndTheNextSkipsThem) {
  EXPECT_TRUE(Press(journal_, true).empty());
  EXPECT_EQ(last_.totalcfdis, 26);
  auto read = journal::Journal::OpenToRead(journal_);
  ASSERT_TRUE(read.value) << read.err.Text();
  const auto entries = read.value->History({});
  ASSERT_EQ(entries.value.size(), 26u) << "all written once the run has ended";
  for (const journal::Entry& e : entries.value) EXPECT_EQ(e.email, kUser);
  read.value.reset();

  EXPECT_TRUE(Press(journal_, true).empty());
  EXPECT_EQ(last_.totalcfdis, 0);
  for (const auto& row : rows_) {
    EXPECT_EQ(row->Outcome(), engine::RowOutcome::kAlreadyUploaded) << row->Path;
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
  for (const auto& row : rows_) EXPECT_EQ(row->Outcome(), engine::RowOutcome::kUploaded);
}

TEST_F(UploadJournal, ARunOverARelativeFolderRecordsFullPaths) {
  // The history is read later, from wherever: the entries name the files
  // whole, whatever folder the run was started in.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  engine::FileList relative;
  for (int i = 0; i < 2; ++i)
    relative.push_back(
        std::make_shared<engine::FileData>("cfdi/f" + std::to_string(i) + ".xml", 0));
  rows_ = relative;
  EXPECT_TRUE(Press(journal_, false).empty());
  fs::current_path(before);
  auto read = journal::Journal::OpenToRead(journal_);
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
                            const std::string& rfc) { RecordEarlier(j, xml, pdf, rfc); };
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
  EXPECT_EQ(rows_[0]->Outcome(), engine::RowOutcome::kAlreadyUploaded);
  EXPECT_THAT(rows_[0]->Note(), HasSubstr("Ya subido a " + kA + " el 01/03/2026"));
  EXPECT_EQ(rows_[1]->Outcome(), engine::RowOutcome::kUploaded);
  EXPECT_THAT(rows_[1]->Note(), HasSubstr("Ya subido a " + kA));
  EXPECT_THAT(rows_[1]->Note(), ::testing::Not(HasSubstr(kB)));
  for (int i = 2; i < 13; ++i) {
    EXPECT_EQ(rows_[size_t(i)]->Outcome(), engine::RowOutcome::kUploaded) << i;
    EXPECT_EQ(rows_[size_t(i)]->Note(), "") << i;
  }
  // f1 once, the other eleven twice.
  EXPECT_EQ(last_.totalcfdis, 23);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 23), 23);
}

// The same invoice re-saved by another program has other bytes but the same
// UUID: an account the journal holds that UUID for is left out, and the note
// says it was another file. Both ways of asking the journal agree.
TEST_P(UploadJournalLookup, SkipsTheSameInvoiceInOtherBytes) {
  const struct {
    const char* name;
    std::string uuid;  // of the file; the journal's entries follow
    bool pdf;
    std::vector<std::pair<std::string, std::string>> earlier;  // {rfc, uuid} of other bytes
    engine::RowOutcome outcome;
    std::vector<std::string> uploadedTo;
  } cases[] = {
      {"g0", "U-A", false, {{kA, "U-A"}}, engine::RowOutcome::kUploaded, {kB}},
      {"g1", "U-B", false, {{kA, "U-B"}, {kB, "U-B"}}, engine::RowOutcome::kAlreadyUploaded, {}},
      // Recorded without a PDF; the PDF has appeared since.
      {"g2", "U-C", true, {{kA, "U-C"}, {kB, "U-C"}}, engine::RowOutcome::kUploaded, {kA, kB}},
      // No stamp matches no other unstamped entry.
      {"g3", "", false, {{kA, ""}, {kB, ""}}, engine::RowOutcome::kUploaded, {kA, kB}},
      {"g4", "u-b", false, {}, engine::RowOutcome::kUploaded, {kA, kB}},
  };
  {
    auto opened = journal::Journal::Open(journal_);
    ASSERT_TRUE(opened.value) << opened.err.Text();
    for (const auto& c : cases) {
      for (const auto& [rfc, uuid] : c.earlier)
        RecordEarlier(*opened.value, std::string("guardado por otro programa ") + c.name, "", rfc,
                      uuid);
    }
    for (int i = 0; i < GetParam(); ++i)
      RecordEarlier(*opened.value, "otro " + std::to_string(i), "x", kA, "U-" + std::to_string(i));
  }
  const std::size_t first = rows_.size();
  for (const auto& c : cases) {
    const fs::path p = dir_ / "cfdi" / (std::string(c.name) + ".xml");
    std::ofstream(p, std::ios::binary) << novu::testing::Cfdi40(kA, kB, c.uuid);
    if (c.pdf) std::ofstream(dir_ / "cfdi" / (std::string(c.name) + ".pdf")) << "%PDF-1.4";
    rows_.push_back(std::make_shared<engine::FileData>(novu::testing::Utf8Of(p), 0));
  }

  EXPECT_TRUE(Press(journal_, true).empty());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const engine::FileDataPtr& row = rows_[first + i];
    EXPECT_EQ(row->Outcome(), c.outcome) << c.name;
    EXPECT_EQ(row->UploadedTo(), c.uploadedTo) << c.name;
    for (const std::string& rfc : {kA, kB}) {
      const bool left =
          std::find(c.uploadedTo.begin(), c.uploadedTo.end(), rfc) == c.uploadedTo.end();
      const std::string note = "Ya subido a " + rfc + " el 01/03/2026 ";
      EXPECT_EQ(row->Note().find(note) != std::string::npos, left) << c.name << " " << rfc;
      if (left) {
        EXPECT_THAT(row->Note(),
                    HasSubstr(", el mismo CFDI (UUID " + c.uuid + ") desde otro archivo"))
            << c.name;
      }
    }
  }
  // The thirteen unstamped files of the fixture go to both accounts.
  EXPECT_EQ(last_.totalcfdis, 26 + 7);
  auto read = journal::Journal::OpenToRead(journal_);
  ASSERT_TRUE(read.value) << read.err.Text();
  const auto recorded = read.value->History({0, kB, "", "U-A"});
  ASSERT_EQ(recorded.value.size(), 1u) << "the run records the UUID it uploaded";
  EXPECT_EQ(recorded.value[0].path, rows_[first]->Path);
}

INSTANTIATE_TEST_SUITE_P(ReadWholeOrPerDocument, UploadJournalLookup, ::testing::Values(0, 200),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("ReadWhole")
                                                  : std::string("AskedPerDocument");
                         });

}  // namespace
