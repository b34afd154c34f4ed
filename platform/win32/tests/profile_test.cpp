// Private profile files: reading with defaults and truncation, numbers,
// section headers and a byte-order mark as Windows reads them, writing that
// keeps every other line byte for byte and goes through links keeping the
// file's mode, failures reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win32/profile_batch.h"
#include "win32/win32.h"

namespace {

// Uses syscfg.ini in the folder named by LORVIK_MACHINE_DIR, which must be set.
class ProfileFile : public ::testing::Test {
 protected:
  // Each test starts without the file (also when repeated in one process).
  void SetUp() override {
    path_ = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / "syscfg.ini";
    std::filesystem::remove(path_);
    // The link test's files are removed too, because creating its link and hard link fails when
    // those names already exist.
    std::filesystem::remove(path_.parent_path() / "real.ini");
    std::filesystem::remove(path_.parent_path() / "other.ini");
  }

  // Binary mode, so CR LF and a byte-order mark are written and read back unchanged for
  // byte-for-byte checks.
  void WriteText(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadText() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::string Get(const char* section, const char* key, const char* fallback = "<none>",
                  DWORD size = 256) {
    // The buffer is filled with '#' so the check below proves a terminator was written exactly at
    // the returned length.
    std::string buffer(size, '#');
    const DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file());
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
  }
  const char* file() const { return path_.c_str(); }

  std::filesystem::path path_;
};

// Holds a ';' comment, a '#' line, blanks around key and value, a blank line, the same key in two
// sections and a quoted value with inner blanks.
constexpr char kSample[] =
    "; system settings\r\n"
    "[Update]\r\n"
    "  Time = 20240101 \r\n"
    "# keep me\r\n"
    "\r\n"
    "[Other]\r\n"
    "Time=other\r\n"
    "Quoted=\"  a b  \"\r\n";

TEST_F(ProfileFile, ReadsWithoutRegardToCaseAndTrimsBlanks) {
  WriteText(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  for (const Case& c : {Case{"Update", "Time", "20240101"}, Case{"UPDATE", "time", "20240101"},
                        Case{" update ", " TIME ", "20240101"}, Case{"other", "time", "other"},
                        Case{"Other", "Quoted", "  a b  "}, Case{"Update", "Missing", "dflt"},
                        Case{"Nope", "Time", "dflt"}, Case{"Update", "# keep me", "dflt"}}) {
    // Section and key match without regard to case and with outer blanks trimmed. Quotes are
    // removed but the blanks inside them are kept. The default's trailing blanks are trimmed
    // ("dflt  " gives "dflt"). The '#' line is not a key.
    EXPECT_EQ(Get(c.section, c.key, "dflt  "), c.expected) << c.section << "/" << c.key;
  }
  // A null default reads as an empty string.
  EXPECT_EQ(Get("Update", "Missing", nullptr), "");
}

TEST_F(ProfileFile, ResultIsCutToTheBufferLessOne) {
  WriteText(kSample);
  // Size 5 leaves room for 4 characters and the terminator. Defaults are cut the same way, and
  // size 1 leaves only the terminator.
  EXPECT_EQ(Get("Update", "Time", "", 5), "2024");
  EXPECT_EQ(Get("Update", "Missing", "defaults", 4), "def");
  EXPECT_EQ(Get("Update", "Time", "", 1), "");
}

TEST_F(ProfileFile, MissingFileReadsAsEmpty) {
  EXPECT_EQ(Get("Update", "Time", "d"), "d");
  EXPECT_EQ(GetPrivateProfileIntA("Update", "Time", 7, file()), 7u);
}

TEST_F(ProfileFile, ListsSectionsAndKeys) {
  WriteText(kSample);
  // A null section lists the section names in file order, each followed by NUL. A null key lists
  // the keys of the named section the same way.
  EXPECT_EQ(Get(nullptr, nullptr), std::string("Update\0Other\0", 13));
  EXPECT_EQ(Get("other", nullptr), std::string("Time\0Quoted\0", 12));
}

TEST_F(ProfileFile, WriteChangesOnlyTheKeyWritten) {
  WriteText(kSample);
  ASSERT_TRUE(WritePrivateProfileStringA("update", "TIME", " 20250202 ", file()));
  std::string expected = kSample;
  // The 18 characters "  Time = 20240101 " become "Time=20250202": the key keeps the file's
  // spelling and the written value is trimmed. The CR LF and every other line stay as they were.
  expected.replace(expected.find("  Time = 20240101 "), 18, "Time=20250202");
  EXPECT_EQ(ReadText(), expected);
  EXPECT_EQ(Get("Update", "Time"), "20250202");
}

TEST_F(ProfileFile, NewKeyEndsItsSectionAndNewSectionEndsTheFile) {
  WriteText("[A]\nx=1\n\n[B]\ny=2");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "z", "3", file()));
  ASSERT_TRUE(WritePrivateProfileStringA("C", "w", "4", file()));
  ASSERT_TRUE(WritePrivateProfileStringA("B", "v", "5", file()));
  // A new key goes after the last key of its section, before the blank line. A section missing
  // from the file is appended at the end. The last line, which had no newline, gets one before
  // "v=5" is added after it, even though [C] was written earlier.
  EXPECT_EQ(ReadText(), "[A]\nx=1\nz=3\n\n[B]\ny=2\nv=5\n[C]\nw=4\n");
}

TEST_F(ProfileFile, FirstWriteCreatesTheFileAndDeletesWork) {
  // A file created by the first write uses LF line ends.
  ASSERT_TRUE(WritePrivateProfileStringA("Update", "Time", "1", file()));
  ASSERT_TRUE(WritePrivateProfileStringA("Update", "Count", "-12", file()));
  EXPECT_EQ(ReadText(), "[Update]\nTime=1\nCount=-12\n");
  // -12 comes back as UINT, wrapped around.
  EXPECT_EQ(GetPrivateProfileIntA("Update", "Count", 0, file()), static_cast<UINT>(-12));
  // A null value deletes just that key; a null key then deletes the whole section, leaving an
  // empty file.
  ASSERT_TRUE(WritePrivateProfileStringA("Update", "Time", nullptr, file()));
  EXPECT_EQ(ReadText(), "[Update]\nCount=-12\n");
  ASSERT_TRUE(WritePrivateProfileStringA("Update", nullptr, nullptr, file()));
  EXPECT_EQ(ReadText(), "");
}

TEST_F(ProfileFile, NumbersAreDecimalOrHexAndAnEmptyValueGivesTheDefault) {
  WriteText("[N]\nhex=0x1A\nupper=0X10\nneg=-3\nlead=12abc\ntext=abc\nempty=\nblank=   \n");
  struct Case {
    const char* key;
    UINT expected;
  };
  // "0x" or "0X" reads as hex, and a sign is honoured. Digits are read up to the first non-digit
  // ("12abc" gives 12), and text with no digits gives 0. An empty or blank value gives the
  // default, as a missing key does.
  for (const Case& c : {Case{"hex", 26}, Case{"upper", 16}, Case{"neg", static_cast<UINT>(-3)},
                        Case{"lead", 12}, Case{"text", 0}, Case{"empty", 7}, Case{"blank", 7},
                        Case{"missing", 7}}) {
    EXPECT_EQ(GetPrivateProfileIntA("N", c.key, 7, file()), c.expected) << c.key;
  }
}

TEST_F(ProfileFile, HeaderEndsAtItsLastBracketAndNeedsOne) {
  WriteText("[a]b]\nk=1\n[open\nj=2\n");
  // The name runs to the line's last ']', so "[a]b]" names "a]b". "[open" has no ']' and so starts
  // no section.
  EXPECT_EQ(Get(nullptr, nullptr), std::string("a]b\0", 4));
  EXPECT_EQ(Get("a]b", "j"), "2");  // "[open" is an ordinary line of section a]b
  EXPECT_EQ(Get("open", "j"), "<none>");
}

TEST_F(ProfileFile, ByteOrderMarkIsSkippedWhenReadingAndKeptWhenWriting) {
  const std::string bom = "\xEF\xBB\xBF";
  WriteText(bom + "[First]\r\nk=1\r\n");
  EXPECT_EQ(Get("First", "k"), "1");
  // The mark is skipped when reading, so [First] is found. The added line keeps the mark and the
  // file's CR LF.
  ASSERT_TRUE(WritePrivateProfileStringA("First", "j", "2", file()));
  EXPECT_EQ(ReadText(), bom + "[First]\r\nk=1\r\nj=2\r\n");
}

// A write replaces the file the link leads to (the link stays a link), a
// hard-linked file keeps its other names, and the file keeps its mode.
TEST_F(ProfileFile, WriteGoesThroughLinksAndKeepsTheMode) {
  const auto folder = path_.parent_path();
  const auto real = folder / "real.ini";
  // The target file is made first and its mode narrowed, so the write can be checked against both.
  std::ofstream(real) << "[S]\nk=old\n";
  ::chmod(real.c_str(), 0600);
  // A relative link target, resolved against the link's own folder.
  std::filesystem::create_symlink("real.ini", path_);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "new", file()));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(Get("S", "k"), "new");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const auto other = folder / "other.ini";
  std::filesystem::create_hard_link(real, other);
  // The write goes through the hard-linked name. Reading syscfg.ini, which leads through the
  // symlink to real.ini, then shows the new value, and the link count of 2 shows that both names
  // still reach one file.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "shared", other.c_str()));
  EXPECT_EQ(Get("S", "k"), "shared");
  EXPECT_EQ(std::filesystem::hard_link_count(real), 2u);
}

TEST_F(ProfileFile, WriteThatCannotBeMadeFails) {
  const std::string missing_dir = (path_.parent_path() / "no" / "such.ini").string();
  // The folder does not exist, so the write fails and must not create the path. A null section
  // also makes the write fail.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", missing_dir.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", file()));
  EXPECT_FALSE(std::filesystem::exists(missing_dir));
}

}  // namespace

namespace {

// Each start text gets the writes one at a time, and the result is kept. Then the text is restored
// and the same writes go in as one batch, which must give the same bytes. The writes repeat
// sections and keys in other cases, so the batch must merge them the same way.
TEST_F(ProfileFile, ABatchWritesWhatOneWriteAtATimeWould) {
  const std::vector<win32::ProfileWrite> writes = {
      {"General", "AutoRun", "1"},     {"NEW", "a", " spaced "},   {"general", "Added", "x"},
      {"general", "autorun", "2"},     {"Update", "Time", "5"},    {"new", "A", "again"},
      {"Other", "k", "v"},             {"general", "ADDED", "y"},  {"Empty", "first", "1"},
  };
  // Covers a section that appears twice, CR LF with no final newline, an empty section, a comment
  // after a value, an empty file and a file without the written sections.
  const std::string texts[] = {
      "; head\r\n[General]\r\nAutoRun=0\r\n\r\n[Update]\r\nTime=1\r\n[General]\r\nAutoRun=9",
      "[Empty]\n\n\n[General]\nautorun = 3 ; note\n",
      "",
      "[Update]\nTime=1",
  };
  for (const std::string& text : texts) {
    WriteText(text);
    for (const auto& write : writes) {
      ASSERT_TRUE(WritePrivateProfileStringA(write.section.c_str(), write.key.c_str(),
                                             write.value.c_str(), file()));
    }
    const std::string oneByOne = ReadText();
    WriteText(text);
    ASSERT_TRUE(win32::WritePrivateProfileBatch(file(), writes));
    EXPECT_EQ(ReadText(), oneByOne) << text;
  }
}

TEST_F(ProfileFile, ReadsSeeAFileChangedInPlaceRightAfterTheLastRead) {
  WriteText("[S]\nk=1\n");
  EXPECT_EQ(Get("S", "k"), "1");
  // The second read must return 2 even though the same file, with the same size, was read just
  // before.
  WriteText("[S]\nk=2\n");  // same size, same file, within one tick of the file clock
  EXPECT_EQ(Get("S", "k"), "2");
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "3", file()));
  EXPECT_EQ(Get("S", "k"), "3");
}

}  // namespace
