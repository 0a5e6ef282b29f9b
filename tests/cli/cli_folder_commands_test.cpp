// Runs the built dorvel-cli on real folders and checks its output contract.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/system_text.h"
#include "support/cli.h"
#include "support/file_fixtures.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using nlohmann::json;
using novu::testing::ReadAll;
using novu::testing::TempFolder;

using Result = novu::testing::CliResult;

// Where the child's standard output goes: collected, /dev/full, or a pipe
// whose reading end is already closed.
enum class Out { File, FullDisk, ClosedPipe };

// Out::File leaves the options as RunOptions sets them by default; the other two values override
// where the child writes. The tests compare the returned status with 0, 1 or 2, so a child killed
// by a signal, reported as -1, fails them.
Result RunCli(const std::vector<std::string>& args, Out out = Out::File) {
  novu::testing::RunOptions options;
  if (out == Out::FullDisk) {
    // The device file opens normally and then fails each write with "No space left on device", so
    // the child meets the error while printing, not at its start.
    options.out = novu::testing::RunOptions::Out::kFile;
    options.stdoutFile = "/dev/full";
  }
  if (out == Out::ClosedPipe) options.out = novu::testing::RunOptions::Out::kClosedPipe;
  // A death by signal (SIGPIPE, say) is no exit status at all: -1.
  return novu::testing::RunCli(args, std::move(options));
}

// The 3.3 and 3.2 documents below share this namespace; the 4.0 ones spell out their own, which
// ends in cfd/4.
const std::string kCfdi = "http://www.sat.gob.mx/cfd/3";

// Both values go into the attributes as given, with no escaping, so a caller passes text that is
// already valid XML: "E&amp;1" here is read back as E&1. The document carries no stamp, which is
// why inspect gives it an empty uuid.
std::string Cfdi33(const std::string& emisor, const std::string& receptor) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi +
         "\" Version=\"3.3\"><cfdi:Emisor Rfc=\"" + emisor + "\"/><cfdi:Receptor Rfc=\"" +
         receptor + "\"/></cfdi:Comprobante>\n";
}

TEST(CliScan, PrintsRowsSortedByFullPath) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: names with a double quote or a backslash cannot exist on Windows; "
                  "the Windows order is checked by windows_cli_parity_test";
#endif
  // The sizes printed are whole units, rounded down: 2048 bytes give 2, 1500 give 1 and the 4
  // bytes of B.XML give 0. Two files must stay out of the rows: the empty a.xml and note.txt.
  // B.XML must be in, so the extension matches in either case.
  TempFolder t;
  t.Write("sub/x.xml", std::string(2048, 'x'));
  t.Write("sub.xml", std::string(1500, 'x'));  // visited after sub/, printed before it
  t.Write("B.XML", "<b/>");
  t.Write("a.xml", "");
  t.Write("note.txt", "x");
  t.Write("quote\"back\\slash.xml", "<q/>");
  const Result r = RunCli({"scan", t.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // dump() escapes the folder's path as JSON but also puts quotes around it; substr drops the
  // first and last character so that the rest can be joined to a file name. For /tmp/x the dump
  // has 8 characters and the 6 in the middle are kept.
  const std::string p = json(t.path()).dump();
  const std::string dir = p.substr(1, p.size() - 2);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "{\"path\":\"" + dir + "/B.XML\",\"size\":0}",
                         "{\"path\":\"" + dir + "/quote\\\"back\\\\slash.xml\",\"size\":0}",
                         "{\"path\":\"" + dir + "/sub.xml\",\"size\":1}",
                         "{\"path\":\"" + dir + "/sub/x.xml\",\"size\":2}",
                     }));
}

TEST(CliScan, InvalidUtf8InNamesBecomesReplacementCharacter) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows names are UTF-16 and cannot hold a stray byte";
#endif
  TempFolder t;
  t.Write("caf\xE9.xml", "<x/>");      // Latin-1 byte
  t.Write("ni\xC3\xB1o.xml", "<x/>");  // valid UTF-8 kept as is
  t.Write("tab\there.xml", "<x/>");    // control character escaped
  const Result r = RunCli({"scan", t.path()});
  // The rows are parsed below only if the run succeeded and printed exactly three, so a failed run
  // shows its stderr here and not a JSON exception.
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 3u);
  std::vector<std::string> names;
  for (const std::string& line : r.lines) {
    const json row = json::parse(line);  // throws on invalid UTF-8
    const std::string path = row.at("path");
    // Cuts the folder and the slash after it, which leaves the bare name to compare.
    names.push_back(path.substr(t.path().size() + 1));
  }
  // The stray E9 byte comes back as EF BF BD, the UTF-8 form of U+FFFD, while the C3 B1 pair of
  // the second name is untouched.
  EXPECT_EQ(names,
            (std::vector<std::string>{"caf\xEF\xBF\xBD.xml", "ni\xC3\xB1o.xml", "tab\there.xml"}));
  // Parsing turns any valid escape back into a tab, so only the raw output can show that the short
  // form \t was printed.
  EXPECT_NE(r.out.find("tab\\there.xml"), std::string::npos);
}

TEST(CliScan, FailureKeepsRowsFoundBeforeItAndExitsOne) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the fixture nests folders past the POSIX path length limit";
#else
  TempFolder t;
  t.Write("a.xml", "<x/>");
  // The chain gets the name b so that the failure falls between a.xml and c.xml: the row for a.xml
  // is already out, and c.xml must not appear after the error.
  novu::testing::MakeFolderChainTooDeepToOpen(t.path(), "b");
  t.Write("c.xml", "<x/>");
  Result r = RunCli({"scan", t.path()});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(json::parse(r.lines[0]).at("path"), t / "a.xml");
  EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;

  // A starting folder that doesn't exist gives no rows at all. The whole of stderr is compared
  // here, so the command may add nothing to the one line with the call, the path and the reason.
  r = RunCli({"scan", t / "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stat " + (t / "missing") + ": No such file or directory\n");
#endif
}

TEST(CliInspect, OneLinePerFileInArgumentOrder) {
  TempFolder t;
  // The XML has an upper-case extension and its PDF a lower-case one, and the two must still be
  // paired: "pdf" is true for this row and false for the other three.
  const std::string withPdf = t.Write("A1.XML", Cfdi33("AAA010101AAA", "XAXX010101000"));
  t.Write("A1.pdf", "%PDF-1.4");
  // Covers an escaped character in one RFC and an empty value in the other. Neither is an error:
  // the row has a null "error" and an empty receptor.
  const std::string noPdf = t.Write("sub/b.xml", Cfdi33("E&amp;1", ""));
  const std::string other = t.Write("ret.xml", "<Retenciones/>");
  const std::string missing = t / "gone.xml";
#ifdef _WIN32
  const std::string missingText =
      "open " + missing + ": " + novu::platform::SystemErrorText(2 /* file not found */);
#else
  const std::string missingText = "open " + missing + ": No such file or directory";
#endif
  // The arguments follow neither the order of creation nor that of the names, so rows in the
  // expected order can only come from the order of the command line. Two of the four files fail,
  // which makes the status 1, yet each still gets its row.
  const Result r = RunCli({"inspect", other, withPdf, missing, noPdf});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 4u) << r.out;
  // ordered_json keeps the keys as they are written here, whereas plain json would sort them by
  // name; the text comparison below depends on that.
  const nlohmann::ordered_json want[] = {
      {{"path", other},
       {"name", "ret"},
       {"pdf", false},
       {"version", ""},
       {"emisor", ""},
       {"receptor", ""},
       {"uuid", ""},
       {"error", "expected element type <Comprobante> but have <Retenciones>"}},
      {{"path", withPdf},
       {"name", "A1"},
       {"pdf", true},
       {"version", "3.3"},
       {"emisor", "AAA010101AAA"},
       {"receptor", "XAXX010101000"},
       {"uuid", ""},
       {"error", nullptr}},
      {{"path", missing},
       {"name", "gone"},
       {"pdf", false},
       {"version", ""},
       {"emisor", ""},
       {"receptor", ""},
       {"uuid", ""},
       {"error", missingText}},
      {{"path", noPdf},
       {"name", "b"},
       {"pdf", false},
       {"version", "3.3"},
       {"emisor", "E&1"},
       {"receptor", ""},
       {"uuid", ""},
       {"error", nullptr}},
  };
  // The line count was asserted above, so the index stays within the four expected rows. The
  // parsed comparison shows which value differs; the textual one also catches added spaces or
  // moved keys.
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    EXPECT_EQ(nlohmann::ordered_json::parse(r.lines[i]), want[i]) << r.lines[i];
    EXPECT_EQ(r.lines[i], want[i].dump()) << "compact, keys in contract order";
  }
}

TEST(CliInspect, ExitsZeroWhenEveryFileIsIdentified) {
  TempFolder t;
  const std::string a = t.Write("a.xml", Cfdi33("A", "B"));
  // A 3.2 document spells its attributes in lower case, version and rfc, where 3.3 has Version and
  // Rfc. It also lacks a Receptor element, which alone doesn't make inspect fail.
  const std::string b =
      t.Write("b.xml", "<cfdi:Comprobante xmlns:cfdi=\"" + kCfdi +
                           "\" version=\"3.2\"><cfdi:Emisor rfc=\"C\"/></cfdi:Comprobante>");
  const Result r = RunCli({"inspect", a, b});
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(json::parse(r.lines[1]).at("version"), "3.2");
  EXPECT_EQ(json::parse(r.lines[1]).at("emisor"), "C");
}

TEST(CliInspect, A40WithItsStampsUuid) {
  TempFolder t;
  // This file starts with a UTF-8 byte order mark and uses a default namespace in place of the
  // cfdi prefix. The UUID is not in the usual form and must come out exactly as written.
  const std::string a = t.Write(
      "a.xml",
      "\xEF\xBB\xBF<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\">"
      "<Emisor Rfc=\"E4\"/><Complemento><t:TimbreFiscalDigital "
      "xmlns:t=\"http://www.sat.gob.mx/TimbreFiscalDigital\" UUID=\"c283-ab\"/></Complemento>"
      "</Comprobante>");
  // The root pairs version 3.3 with the 4.0 namespace. It is refused, and this one file turns the
  // status of the whole run into 1.
  const std::string b =
      t.Write("b.xml", "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/4\" Version=\"3.3\"/>");
  const Result r = RunCli({"inspect", a, b});
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(r.lines.size(), 2u);
  const json first = json::parse(r.lines[0]);
  EXPECT_EQ(first.at("version"), "4.0");
  EXPECT_EQ(first.at("emisor"), "E4");
  EXPECT_EQ(first.at("uuid"), "c283-ab");
  EXPECT_EQ(first.at("error"), nullptr);
  // The space at the end belongs to the message, and the comparison is exact.
  EXPECT_EQ(json::parse(r.lines[1]).at("error"),
            "Archivo XML no es un CFDI Valido 3.2, 3.3 o 4.0 ");
}

TEST(Cli, UsageErrorsExitTwo) {
  // In turn: no command, a missing folder, one argument too many, no file to inspect and an
  // unknown command. Status 2 keeps these apart from a command that ran and failed, which gives 1.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"scan"}, {"scan", "a", "b"}, {"inspect"}, {"frobnicate"},
  };
  for (const auto& args : cases) {
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("uso:"), std::string::npos);
  }
}

// Output that cannot be written is a failure with its reason on stderr,
// never a silent success (nor a silent death by SIGPIPE). A reader that
// stopped reading (`| head`) is no failure: the command ends quietly, with
// the status of what it did.
TEST(CliOutput, WriteFailuresAreReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows has no full device, and a closed pipe is no signal there";
#endif
  TempFolder t;
  // Well-formed XML that is no CFDI: scan lists it like any other file and ends with 0, while
  // inspect ends with 1 because of its content.
  const std::string xml = t.Write("a.xml", "<r/>");
  const struct {
    const char* what;
    std::vector<std::string> args;
    Out out;
    int status;
    std::string err;
  } cases[] = {
      {"scan into a full disk",
       {"scan", t.path()},
       Out::FullDisk,
       1,
       "dorvel-cli: no se pudo escribir la salida: No space left on device\n"},
      {"scan into a closed pipe", {"scan", t.path()}, Out::ClosedPipe, 0, ""},
      {"inspect into a full disk",
       {"inspect", xml},
       Out::FullDisk,
       1,
       "dorvel-cli: no se pudo escribir la salida: No space left on device\n"},
      // The file is no CFDI: its status stays what the command found.
      {"inspect into a closed pipe", {"inspect", xml}, Out::ClosedPipe, 1, ""},
  };
  // For inspect both cases expect status 1, so only the stderr text tells a failed write from a
  // reader that went away. Comparing it whole also shows that the closed pipe prints nothing.
  for (const auto& c : cases) {
    const Result r = RunCli(c.args, c.out);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// On Windows a pipe without a reader (whichever of its two errors the
// system gives) ends the command as quietly as on Linux.
TEST(CliOutput, ClosedPipeEndsQuietlyOnWindowsToo) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows only: see CliOutput.WriteFailuresAreReported";
#else
  TempFolder t;
  t.Write("a.xml", "<r/>");
  // The expected status and empty stderr are those of the closed-pipe scan in the Linux table.
  const Result r = RunCli({"scan", t.path()}, Out::ClosedPipe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
#endif
}

}  // namespace
