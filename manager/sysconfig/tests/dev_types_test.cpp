// "devtype.ini": the type line parser, the file and the shipped list.
#include <gtest/gtest.h>

#include <sysconfig/dev_types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace name_sysconfig {
namespace {

// "a|b|c" gives code 10 because "a" is hexadecimal, and channels 0 because "c" converts to 0. "0C"
// gives 12. "x|name|258" gives code 0 and channels 2 after the BYTE cast. "4|two|bars|9" keeps
// "two" and converts "bars|9" to 0. Lines with one "|" or none are rejected.
TEST(DevTypeLine, CodeNameAndChannels) {
  const struct {
    const char* line;
    bool accepted;
    BYTE code, channels;
    const char* name;
  } cases[] = {
      {"3|card A|2", true, 3, 2, "card A"}, {"a|b|c", true, 10, 0, "b"},
      {"0C|Ferrox|1", true, 12, 1, "Ferrox"}, {"x|name|258", true, 0, 2, "name"},
      {"4|two|bars|9", true, 4, 0, "two"},   {"5|one bar", false, 0, 0, ""},
      {"no separators", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto type = ParseDevTypeLine(c.line);
    ASSERT_EQ(type.has_value(), c.accepted) << c.line;
    if (type) {
      EXPECT_EQ(type->code, c.code) << c.line;
      EXPECT_EQ(type->channels, c.channels) << c.line;
      EXPECT_EQ(type->name, c.name) << c.line;
    }
  }
}

// The file goes in the directory named by LORVIK_MACHINE_DIR, and the function returns its full
// path.
std::string WriteFile(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Type1 has no "|" and is dropped. Type4 lies beyond Count=4 and is never read. Code 4 appears
// twice, and the lookup returns the first, "card A".
TEST(DevTypeFile, SkipsBadKeysAndLookupsFindTheFirstOfACode) {
  const auto types = LoadDevTypes(WriteFile(
      "devtype.ini", "[Type]\nCount=4\nType0=4|card A|2\nType1=no separators\nType2=4|card B|1\n"
                     "Type3=5|" + std::string(150, 'n') + "|1\nType4=6|beyond count|1\n"));
  // Type3 loses its second "|" to the 99-character read.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(FindDevType(types, 4)->name, "card A");
  EXPECT_EQ(types[1].name, "card B");
  EXPECT_EQ(FindDevType(types, 5), nullptr);
  EXPECT_EQ(FindDevType(types, 6), nullptr);
  // A huge Count with no Type keys gives an empty list, and a file that does not exist gives an
  // empty list too.
  EXPECT_TRUE(LoadDevTypes(WriteFile("none.ini", "[Type]\nCount=2147483647\n")).empty());
  EXPECT_TRUE(LoadDevTypes("/nonexistent/devtype.ini").empty());
  // A file written on Windows in the Chinese code page.
  const auto gbk = LoadDevTypes(WriteFile("gbk.ini", "[Type]\nCount=1\nType0=1|\xCF\xDF\xC2\xB7|4\n"));
  // The GBK bytes of the name must come back as the UTF-8 text expected below.
  ASSERT_EQ(gbk.size(), 1u);
  EXPECT_EQ(gbk[0].name, "线路");
}

// Reads the devtype.ini shipped in the program folder.
TEST(DevTypeFile, TheProgramFolderListsOrbalinksTypesInTheBuiltInLanguage) {
  const auto& types = GetDevTypes();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0].code, 1);
  EXPECT_EQ(types[0].channels, 4);
  EXPECT_EQ(types[0].name, "虚拟CAN总线");
  EXPECT_EQ(FindDevType(2)->name, "回环CAN");
  EXPECT_EQ(FindDevType(2)->channels, 2);
  // Codes are hexadecimal: the network converter, type 12, is written "C".
  ASSERT_NE(FindDevType(12), nullptr);
  EXPECT_EQ(FindDevType(12)->name, "网络CAN转换器");
  EXPECT_EQ(FindDevType(12)->channels, 1);
  // The same address shows that GetDevTypes returns the one cached vector rather than a reload.
  EXPECT_EQ(&GetDevTypes(), &types);
}

}  // namespace
}  // namespace name_sysconfig
