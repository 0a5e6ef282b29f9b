// What the programs keep in the configuration folder is the user's alone:
// the folder (and the organization's folder made on the way) 0700, every
// file in it 0600, whatever the umask, also where an older version left them
// open; a link planted in their place is neither followed nor written
// through. Exports are for anyone to read, 0644 at most. The modes are read
// back, not tried: root reads whatever the bits say.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "journal/journal.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "shell/errorlog.h"
#include "shell/pictures.h"
#include "shell/settings.h"
#include "support/temp_folder.h"

namespace novu::shell {
namespace {

using novu::testing::ReadAll;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Runs with umask 0, so that only the program's own modes count.
class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = ::umask(0);
    base_ = tmp_.path() + "/config";
    org_ = base_ + "/Talvenorex";
    confdir_ = org_ + "/NOVU Dorvel Uploader/";
  }
  void TearDown() override { ::umask(old_); }

  // What start-up and a run make in the configuration folder.
  void MakeEverything() {
    Result<ErrorLog*> log = OpenErrorLog({confdir_});
    ASSERT_FALSE(log.err) << log.err.Text();
    log.value->Log("hola");
    delete log.value;
    initresources({confdir_});
    Settings settings;
    ASSERT_FALSE(settings.Save(confdir_ + "settings.ini"));
    auto journal = journal::Journal::Open(confdir_ + "uploads.db");
    ASSERT_FALSE(journal.err) << journal.err.Text();
    journal::Entry entry;
    entry.xmlSha256 = std::string(64, 'a');
    entry.rfc = "AAA010101AAA";
    ASSERT_FALSE(journal.value->RecordAll({entry}));
    // Both companions exist while the journal is open.
    EXPECT_EQ(ModeOf(confdir_ + "uploads.db-wal"), 0600u);
    EXPECT_EQ(ModeOf(confdir_ + "uploads.db-shm"), 0600u);
  }

  void ExpectPrivate() {
    EXPECT_EQ(ModeOf(org_), 0700u) << "the organization's folder";
    EXPECT_EQ(ModeOf(confdir_), 0700u) << "the configuration folder";
    for (const char* name :
         {"error.log", "settings.ini", "upload.png", "folder.png", "logo.png", "uploads.db"})
      EXPECT_EQ(ModeOf(confdir_ + name), 0600u) << name;
  }

  novu::testing::TempFolder tmp_;
  mode_t old_ = 0;
  std::string base_, org_, confdir_;
};

TEST_F(PrivateFiles, EverythingMadeIsTheUsersAlone) {
  MakeEverything();
  ExpectPrivate();
}

TEST_F(PrivateFiles, WhatAnOlderVersionLeftOpenIsClosedAgain) {
  ASSERT_FALSE(platform::CreateFolders(confdir_));
  ASSERT_EQ(::chmod(confdir_.c_str(), 0777), 0);
  // An empty uploads.db is a journal never written to.
  for (const char* name : {"error.log", "settings.ini", "uploads.db"}) {
    ASSERT_FALSE(platform::WriteFileAtomically(confdir_ + name, "", platform::Access::kShared));
    ASSERT_EQ(::chmod((confdir_ + name).c_str(), 0666), 0);
  }
  MakeEverything();
  EXPECT_EQ(ModeOf(confdir_), 0700u);
  for (const char* name : {"error.log", "settings.ini", "uploads.db"})
    EXPECT_EQ(ModeOf(confdir_ + name), 0600u) << name;
}

// A link planted where the log, a picture or the journal goes would have the
// program write, or widen, a file elsewhere.
TEST_F(PrivateFiles, LinksInTheFolderAreNotWrittenThrough) {
  ASSERT_FALSE(platform::CreateFolders(confdir_, platform::Access::kPrivate));
  const std::string target = tmp_.path() + "/elsewhere";
  ASSERT_FALSE(platform::WriteFileAtomically(target, "ajeno", platform::Access::kShared));
  for (const char* name : {"error.log", "logo.png", "uploads.db"})
    ASSERT_EQ(::symlink(target.c_str(), (confdir_ + name).c_str()), 0);

  const Result<ErrorLog*> log = OpenErrorLog({confdir_});
  EXPECT_TRUE(log.err);
  initresources({confdir_});
  const auto journal = journal::Journal::Open(confdir_ + "uploads.db");
  EXPECT_TRUE(journal.err);

  EXPECT_EQ(ReadAll(target), "ajeno");
  EXPECT_EQ(ModeOf(target), 0644u);
  // The pictures that had no link in their place are written.
  EXPECT_EQ(ModeOf(confdir_ + "upload.png"), 0600u);
}

TEST_F(PrivateFiles, ExportsAreForAnyoneToReadAndNoMore) {
  const std::string csv = tmp_.path() + "/resultados.csv";
  ASSERT_FALSE(platform::WriteFileAtomically(csv, "\"a\"\r\n", platform::Access::kShared));
  EXPECT_EQ(ModeOf(csv), 0644u);
}

}  // namespace
}  // namespace novu::shell
