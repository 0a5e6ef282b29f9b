// Records `count` uploads into the journal at `path`, each document named by
// `tag` and its number: one of two processes writing to one journal at once.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "journal/journal.h"
#include "journal/sha256.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: journal_writer PATH COUNT TAG\n", stderr);
    return 2;
  }
  const auto opened = novu::journal::Journal::Open(argv[1]);
  if (opened.err) {
    std::fprintf(stderr, "%s\n", opened.err.Text().c_str());
    return 1;
  }
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    novu::journal::Entry e;
    e.name = std::string(argv[3]) + "-" + std::to_string(i);
    e.xmlSha256 = novu::journal::Sha256Hex(e.name).value;
    e.rfc = "AAA010101AAA";
    e.path = e.name + ".xml";
    e.email = "escritor@novu.mx";
    e.time = static_cast<std::int64_t>(std::time(nullptr));
    if (const novu::Error err = opened.value->Record(e)) {
      std::fprintf(stderr, "%s\n", err.Text().c_str());
      return 1;
    }
  }
  return 0;
}
