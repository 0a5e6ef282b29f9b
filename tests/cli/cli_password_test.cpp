// The password that dorvel-cli takes from the first line of piped input.
#include <gtest/gtest.h>

#include <string>

#include "cli/password.h"

using novu::cli::PasswordFromLine;

TEST(PipedPassword, LineEndAndByteOrderMarkAreNotPartOfIt) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string line, want;
  } cases[] = {
      {"clave", "clave"},
      {"clave\r", "clave"},
      // A file that Notepad saved as UTF-8 starts with a byte-order mark.
      {bom + "clave", "clave"},
      {bom + "contrase\xC3\xB1"
             "a\r",
       "contrase\xC3\xB1"
       "a"},
      {bom, ""},
      {bom + "\r", ""},
      // Only at the start, and only whole: elsewhere the bytes are the password's.
      {"cla" + bom + "ve", "cla" + bom + "ve"},
      {bom + bom + "x", bom + "x"},
      {"\xEF\xBB"
       "clave",
       "\xEF\xBB"
       "clave"},
      // Blanks belong to the password; only the one carriage return goes.
      {" clave \r\r", " clave \r"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordFromLine(c.line), c.want) << ::testing::PrintToString(c.line);
}
