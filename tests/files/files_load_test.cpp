#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/identify.h"
#include "files/load.h"
#include "support/dev_server.h"
#include "support/file_fixtures.h"

namespace novu::files {
namespace {

using novu::testing::TempFolder;

// Names the service takes as they are, and names it cannot take, whatever
// system made the file.
TEST(CheckUploadName, RefusesWhatTheServiceCannotTakeAsAName) {
  const std::pair<std::string, bool> cases[] = {
      {"Factura A-123", true},
      {"Facturación 2019 ñ ½", true},
      {".", true},
      {"a..b", true},
      {"...", true},
      {"", true},
      {"carpeta/factura", false},
      {"carpeta\\factura", false},
      {"..", false},
      {"tab\tdentro", false},
      {"fin\n", false},
      {std::string("nul") + '\0', false},
      {"del\x7f", false},
      {"latin1 \xf1", false},
      {"overlong \xc0\xaf", false},
      {"surrogate \xed\xa0\x80", false},
  };
  for (const auto& [name, ok] : cases) {
    const Error e = CheckUploadName(name);
    EXPECT_EQ(!e, ok) << ::testing::PrintToString(name) << ": " << e.Text();
    if (!ok) {
      EXPECT_EQ(e.Code(), ErrorCode::kInvalidName);
      EXPECT_EQ(e.Text().rfind("Nombre de archivo no válido para Dorvel: \"", 0), 0u) << e.Text();
      EXPECT_EQ(e.Text().find('\n'), std::string::npos) << "shown on one line";
    }
  }
}

TEST(GetFile, NameAndPdfTwin) {
  TempFolder t;
  const struct {
    const char* xml;
    const char* pdf;  // nullptr: no twin written
    std::string name;
    bool pdfPresent;
  } cases[] = {
      {"A1.XML", "A1.pdf", "A1", true},
      {"plain.xml", nullptr, "plain", false},
      {"empty-twin.xml", "empty-twin.pdf", "empty-twin", true},
      {"a.b.xml", "a.b.pdf", "a.b", true},
      {"sub/inner.xml", "sub/inner.pdf", "inner", true},
      {"upper.xml", "upper.PDF", "upper", false},  // the twin is always spelled .pdf
      {"noext", "noext.pdf", "noext", true},
  };
  for (const auto& c : cases) {
    const std::string xmlPath = t.Write(c.xml, std::string("<xml of ") + c.xml + "/>");
    std::string pdfContent;
    if (c.pdf) {
      pdfContent = std::string(c.name) == "empty-twin" ? "" : std::string("%PDF of ") + c.pdf;
      t.Write(c.pdf, pdfContent);
    }
    const LoadResult r = GetFile(xmlPath);
    ASSERT_FALSE(r.err) << c.xml << ": " << r.err.Text();
    EXPECT_EQ(r.value.Name, c.name) << c.xml;
    EXPECT_EQ(r.value.Xml, std::string("<xml of ") + c.xml + "/>") << c.xml;
    ASSERT_EQ(r.value.Pdf.has_value(), c.pdfPresent) << c.xml;
    if (c.pdfPresent) {
      EXPECT_EQ(*r.value.Pdf, pdfContent) << c.xml;
    }
    EXPECT_EQ(r.value.Version, "");
    EXPECT_EQ(r.value.Emisor, "");
    EXPECT_EQ(r.value.Receptor, "");
  }
}

TEST(GetFile, RelativePathWithoutFolder) {
  TempFolder t;
  t.Write("rel.xml", "<r/>");
  t.Write("rel.pdf", "pdf");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  const LoadResult r = GetFile("rel.xml");
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value.Name, "rel");
  ASSERT_TRUE(r.value.Pdf);
  EXPECT_EQ(*r.value.Pdf, "pdf");
}

TEST(GetFile, UnreadableXmlGivesTheReadErrorAndTheName) {
  TempFolder t;
  const std::string gone = t / "deleted.xml";
  LoadResult r = GetFile(gone);
  EXPECT_EQ(r.err.Text(), "open " + gone + ": No such file or directory");
  EXPECT_EQ(r.value.Name, "deleted");
  EXPECT_EQ(r.value.Xml, "");
  EXPECT_FALSE(r.value.Pdf);

  const std::string folder = t.Mkdirs("folder.xml");
  r = GetFile(folder);
  EXPECT_EQ(r.err.Text(), "read " + folder + ": Is a directory");
  EXPECT_EQ(r.value.Name, "folder");
}

TEST(GetFile, ReadsLargeFilesWhole) {
  TempFolder t;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  const LoadResult r = GetFile(t.Write("big.xml", big));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.Xml, big);
}

// A stray disk image named .xml must not be read whole: six workers doing so
// at once could exhaust memory. Sparse files give the sizes without the disk.
TEST(GetFile, FilesOverTheBoundAreRefusedUnread) {
  TempFolder t;
  const auto sized = [&](const std::string& name, std::uint64_t size) {
    const std::string path = t.Write(name, "<x/>");
    std::filesystem::resize_file(path, size);
    return path;
  };
  const std::string bound = " MiB, the most one CFDI file or its PDF may hold";
  const std::string huge = sized("huge.xml", kMaxFileBytes + 1);
  LoadResult r = GetFile(huge);
  EXPECT_EQ(r.err.Text(), "read " + huge + ": file larger than 256" + bound);
  EXPECT_EQ(r.value.Name, "huge");
  EXPECT_TRUE(r.value.Xml.empty());

  sized("twin.xml", 10);
  const std::string twin = sized("twin.pdf", kMaxFileBytes + 1);
  r = GetFile(t / "twin.xml");
  EXPECT_EQ(r.err.Text(),
            std::string(kUnreadableTwin) + "read " + twin + ": file larger than 256" + bound)
      << "uploading the XML without its twin would drop the PDF unnoticed";
  EXPECT_FALSE(r.value.Pdf);
}

// Only a twin that is not there means "no PDF". One that is there but cannot
// be read fails the load, naming the PDF and the cause, and leaves nothing of
// the XML to upload.
TEST(GetFile, ATwinThatIsThereButUnreadableFailsTheLoad) {
  TempFolder t;
  const std::string xml = t.Write("F1.xml", "<x/>");
  const std::string twin = t.Mkdirs("F1.pdf");  // a folder named like the twin
  LoadResult r = GetFile(xml);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Text().rfind(kUnreadableTwin, 0), 0u) << r.err.Text();
  EXPECT_NE(r.err.Text().find(twin), std::string::npos) << r.err.Text();
  EXPECT_EQ(r.value.Name, "F1");
  EXPECT_TRUE(r.value.Xml.empty());
  EXPECT_FALSE(r.value.Pdf);

  // The same file with the twin gone is an ordinary invoice without a PDF.
  std::filesystem::remove(twin);
  r = GetFile(xml);
  EXPECT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value.Xml, "<x/>");
  EXPECT_FALSE(r.value.Pdf);

  // Access denied: root reads it anyway, so only an ordinary user sees it.
  if (::geteuid() != 0) {
    const std::string xml2 = t.Write("F2.xml", "<x/>");
    const std::string locked = t.Write("F2.pdf", "%PDF");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    r = GetFile(xml2);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.err.Text(),
              std::string(kUnreadableTwin) + "open " + locked + ": Permission denied");
  }
}

// A twin that is a link (to a file, to nothing) or a pipe is there but is no
// PDF of this folder: the load fails naming it, without waiting on the pipe
// for a writer that never comes. An XML file that is a link is not read.
TEST(GetFile, TwinsAndFilesThatAreNoOrdinaryFileAreNotRead) {
  TempFolder t;
  TempFolder elsewhere;
  const std::string secret = elsewhere.Write("secreto.pdf", "%PDF otro");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // makes the twin at the path
    const char* cause;
  } cases[] = {
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(secret.c_str(), p.c_str()), 0); },
       "es un enlace, que no se sigue"},
      {"dangling", [&](const std::string& p) { ASSERT_EQ(::symlink("nada.pdf", p.c_str()), 0); },
       "es un enlace, que no se sigue"},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "no es un archivo normal (una tubería, un dispositivo o un socket)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = t.Write(std::string(c.name) + ".xml", "<x/>");
    const std::string twin = t / (std::string(c.name) + ".pdf");
    c.make(twin);
    const LoadResult r = GetFile(xml);
    EXPECT_EQ(r.err.Text(), std::string(kUnreadableTwin) + "open " + twin + ": " + c.cause);
    EXPECT_EQ(r.err.Code(), ErrorCode::kUnreadable);
    EXPECT_FALSE(r.value.Pdf);
    EXPECT_TRUE(r.value.Xml.empty());
  }
  const std::string linked = t / "enlace.xml";
  ASSERT_EQ(::symlink((elsewhere.path() + "/secreto.pdf").c_str(), linked.c_str()), 0);
  const LoadResult r = GetFile(linked);
  EXPECT_EQ(r.err.Text(), "open " + linked + ": es un enlace, que no se sigue");
  EXPECT_TRUE(r.value.Xml.empty());
}

// Identify walks read -> identification -> owners and stops at the first
// failure, telling a file it could not read from one that is no CFDI.
TEST(Identify, ReadThenIdentifyThenOwners) {
  TempFolder t;
  const std::string cfdi = novu::testing::Cfdi33("AAA010101AAA", "BBB010101BBB");
  const std::vector<std::string> cuentas = {"BBB010101BBB", "CCC010101CCC", "AAA010101AAA"};
  const struct {
    const char* name;
    std::string content;  // empty: no file written
    std::vector<std::string> cuentas;
    bool read;
    const char* errPart;  // nullptr: no error
    std::vector<std::string> owners;
  } cases[] = {
      {"missing.xml", "", cuentas, false, "missing.xml", {}},
      {"plain.xml", "<nota>hola</nota>", cuentas, true, "", {}},
      {"owned.xml", cfdi, cuentas, true, nullptr, {"BBB010101BBB", "AAA010101AAA"}},
      {"nobody.xml", cfdi, {"CCC010101CCC"}, true, nullptr, {}},
      {"inspect.xml", cfdi, {}, true, nullptr, {}},
  };
  for (const auto& c : cases) {
    const std::string path = c.content.empty() ? t / c.name : t.Write(c.name, c.content);
    const IdentifiedFile id = Identify(path, c.cuentas);
    EXPECT_EQ(id.read, c.read) << c.name;
    if (c.errPart) {
      ASSERT_TRUE(id.err) << c.name;
      EXPECT_NE(id.err.Text().find(c.errPart), std::string::npos)
          << c.name << ": " << id.err.Text();
    } else {
      EXPECT_FALSE(id.err) << c.name << ": " << id.err.Text();
      EXPECT_EQ(id.file.Version, "3.3") << c.name;
      EXPECT_EQ(id.file.Emisor, "AAA010101AAA") << c.name;
    }
    EXPECT_EQ(id.owners, c.owners) << c.name;
  }
}

}  // namespace
}  // namespace novu::files
