// CControlIni: typed reads and writes of one profile file.
#include <gtest/gtest.h>

#include <share/control_ini.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace name_share {
namespace {

class ControlIni : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test works on test.ini in the folder named by LORVIK_MACHINE_DIR, which must be set.
    path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / "test.ini";
    ini.SetPath(path.string());
  }
  void WriteFile(const std::string& text) { std::ofstream(path) << text; }
  std::string FileText() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path path;
  CControlIni ini;
};

// Lookup ignores case, so "s" finds [S]. Hex reads "0x1F" as 31, while decimal stops at the 'x'
// and gives 0. A non-numeric value reports TRUE but keeps the default 7 in decimal, and reads as
// 0xabc in hex. An empty or missing value reports FALSE with the default, and 4294967297 wraps to
// 1.
TEST_F(ControlIni, ReadIntParsesDecimalOrHexadecimalAndKeepsTheDefault) {
  WriteFile("[S]\nhex=0x1F\nplain=31\nneg= -5\nword=abc\nempty=\nbig=4294967297\n");
  const struct {
    const char* key;
    BOOL hex;
    BOOL read;
    INT value;
  } cases[] = {
      {"hex", TRUE, TRUE, 31},   {"hex", FALSE, TRUE, 0},    {"plain", TRUE, TRUE, 0x31},
      {"plain", FALSE, TRUE, 31}, {"neg", FALSE, TRUE, -5},  {"word", FALSE, TRUE, 7},
      {"word", TRUE, TRUE, 0xabc}, {"empty", FALSE, FALSE, 7}, {"missing", FALSE, FALSE, 7},
      {"big", FALSE, TRUE, 1},
  };
  for (const auto& c : cases) {
    INT value = -1;
    EXPECT_EQ(ini.ReadInt("s", c.key, value, c.hex, 7), c.read) << c.key;
    EXPECT_EQ(value, c.value) << c.key << (c.hex ? " hex" : " dec");
  }
}

TEST_F(ControlIni, ReadStringCutsToTheBufferAndReportsEmptyAsMissing) {
  WriteFile("[General]\nDefaultFile=" + std::string(300, 'x') + "\n");
  std::string text;
  // The 300-character value comes back as 259 characters, leaving room for the terminator in a
  // 260-byte buffer; section and key match regardless of case.
  EXPECT_TRUE(ini.ReadString("general", "defaultfile", text, 260));
  EXPECT_EQ(text, std::string(259, 'x'));
  // A missing key reads as empty and reports FALSE; with a fallback it reports TRUE and yields the
  // fallback.
  EXPECT_FALSE(ini.ReadString("General", "Other", text, 260));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ini.ReadString("General", "Other", text, 260, "fallback"));
  EXPECT_EQ(text, "fallback");
}

TEST_F(ControlIni, WritesKeepOtherLinesAndBatchesAreAllOrNothing) {
  WriteFile("; comment\n[A]\nkeep=1\n");
  // 26 written as hex becomes "1a". A new key goes at the end of its section, a new section is
  // appended, and the comment line is kept.
  EXPECT_TRUE(ini.WriteInt("A", "n", 26, TRUE));
  EXPECT_TRUE(ini.WriteString("B", "s", "text"));
  EXPECT_EQ(FileText(), "; comment\n[A]\nkeep=1\nn=1a\n[B]\ns=text\n");

  // Between BeginWrites and EndWrites the file is left untouched; EndWrites writes every change at
  // once.
  ini.BeginWrites();
  EXPECT_TRUE(ini.WriteInt("A", "n", -3, FALSE));
  EXPECT_TRUE(ini.WriteString("C", "x", "y"));
  EXPECT_EQ(FileText(), "; comment\n[A]\nkeep=1\nn=1a\n[B]\ns=text\n");  // nothing yet
  EXPECT_TRUE(ini.EndWrites());
  EXPECT_EQ(FileText(), "; comment\n[A]\nkeep=1\nn=-3\n[B]\ns=text\n[C]\nx=y\n");

  // A path in a missing folder makes a plain write fail at once, but inside a batch the failure
  // shows only at EndWrites.
  CControlIni unwritable;
  unwritable.SetPath((path.parent_path() / "no such folder" / "x.ini").string());
  EXPECT_FALSE(unwritable.WriteString("A", "b", "c"));
  unwritable.BeginWrites();
  EXPECT_TRUE(unwritable.WriteString("A", "b", "c"));
  EXPECT_FALSE(unwritable.EndWrites());
}

// ParseDecimal skips leading spaces and a sign and stops at the first non-digit, and a lone sign
// is no number. ParseHex takes a bare "0x" as 0. AtoI gives 0 for text without a leading number
// and keeps values above 65535.
TEST(NumberParsers, FollowTheCLibraryRules) {
  EXPECT_EQ(ParseDecimal("  +12abc"), 12);
  EXPECT_EQ(ParseDecimal("-"), std::nullopt);
  EXPECT_EQ(ParseHex("0x"), 0);
  EXPECT_EQ(ParseHex("0C"), 12);
  EXPECT_EQ(ParseHex("g"), std::nullopt);
  EXPECT_EQ(AtoI("x5"), 0);
  EXPECT_EQ(AtoI("70000"), 70000);
}

}  // namespace
}  // namespace name_share
