// The identification agrees with the independent reference results shipped
// with the sample corpus (read in place; the corpus is not copied here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "files/load.h"

namespace novu::files {
namespace {

// The reference's outcome names, derived from our error text.
std::string Outcome(const Error& err) {
  if (!err) return "ok";
  const std::string& t = err.Text();
  auto starts = [&](const char* p) { return t.rfind(p, 0) == 0; };
  if (t == "Archivo XML no es un CFDI Valido 3.2 o 3.3 ") return "not_cfdi_version";
  if (t == "Archivo XML no es un CFDI Valido 3.2, 3.3 o 4.0 ") return "not_cfdi_version_40";
  if (starts("expected element type <Comprobante> but have <")) return "wrong_root";
  if (starts(
          "expected element <Comprobante> in name space http://www.sat.gob.mx/cfd/3 but have ")) {
    return "wrong_namespace";
  }
  if (starts("XML syntax error on line ")) return "syntax";
  if (t == "EOF") return "no_element";
  if (starts("xml: unsupported version") || starts("xml: encoding")) return "bad_declaration";
  return "unexpected error: " + t;
}

TEST(Corpus, AgreesWithReference) {
  const std::filesystem::path dir(NOVU_CORPUS_DIR);
  // A clone on its own has no corpus beside it; a folder named at configure
  // time must be there, or a mistyped path would pass as a skip.
  if (!std::filesystem::is_directory(dir)) {
    if (NOVU_CORPUS_REQUIRED)
      FAIL() << "NOVU_CORPUS_DIR names " << dir << ", which is not a folder";
    GTEST_SKIP() << "no sample corpus at " << dir
                 << "; configure with -DNOVU_CORPUS_DIR=<folder> to run this test";
  }
  std::ifstream expected(dir / "expected.jsonl");
  ASSERT_TRUE(expected) << "no corpus reference at " << dir;
  int files = 0, identified = 0;
  std::string line;
  while (std::getline(expected, line)) {
    if (line.empty()) continue;
    const auto want = nlohmann::json::parse(line);
    const std::string name = want.at("file");
    SCOPED_TRACE(name);
    LoadResult loaded = GetFile((dir / "files" / name).string());
    ASSERT_FALSE(loaded.err) << loaded.err.Text();
    File& file = loaded.value;
    const Error err = file.ValidateCFDI();
    EXPECT_EQ(Outcome(err), want.at("outcome").get<std::string>()) << err.Text();
    if (want.at("outcome") == "ok") {
      EXPECT_EQ(file.Version, want.at("version").get<std::string>());
      EXPECT_EQ(file.Emisor, want.at("emisor").get<std::string>());
      EXPECT_EQ(file.Receptor, want.at("receptor").get<std::string>());
      EXPECT_EQ(file.UUID, want.at("uuid").get<std::string>());
      ++identified;
    } else {
      EXPECT_EQ(file.Version, "");
      EXPECT_EQ(file.UUID, "");
    }
    ++files;
  }
  // Every XML file of the folder has its reference line.
  int onDisk = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "files")) {
    std::string ext = e.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".xml") ++onDisk;
  }
  EXPECT_EQ(files, onDisk);
  EXPECT_GT(identified, 0);
}

}  // namespace
}  // namespace novu::files
