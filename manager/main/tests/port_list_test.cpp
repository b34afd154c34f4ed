// The port list: sorting, refill keeping the sort, delete, the counter
// refresh from the bridge's records while data flows.
#include "app_fixture.h"

#include <common/lvbridge_exports.h>

wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;

TEST(CompareLengthFirst, LengthThenCaseInsensitiveText) {
  struct Case {
    const char* first;
    const char* second;
    int sign;
  };
  const Case cases[] = {
      {"COM9", "COM10", -1}, {"COM100", "COM10", 1}, {"com5", "COM5", 0},
      {"COM5", "COM6", -1},  {"", "0", -1},          {"12345", "9", 1},
  };
  for (const auto& c : cases) {
    const int result = name_main::CompareLengthFirst(c.first, c.second);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.first << " vs " << c.second;
  }
}

using PortList = ManagerApp;

TEST_F(PortList, SortsByLengthFirstInvertsAndKeepsSortAfterRefill) {
  const std::string path =
      WriteConfig("sort.lorvk", {{100, 2, 0, 0, "b"}, {2, 2, 0, 0, "c"}, {10, 2, 0, 1, "a"}});
  Start({path});
  Frame().OnStartupTimer();
  const std::vector<std::string> ascending = {"COM2", "COM10", "COM100"};
  const std::vector<std::string> descending = {"COM100", "COM10", "COM2"};
  EXPECT_EQ(Column(3), ascending);
  Ports().OnHeaderClick(3);
  EXPECT_EQ(Column(3), descending);
  Frame().RefreshViews();
  EXPECT_EQ(Column(3), descending);
  Ports().OnHeaderClick(6);
  EXPECT_EQ(Column(6), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Ports().SortColumn(), 6);
  EXPECT_TRUE(Ports().SortAscending());
}

TEST_F(PortList, RowTexts) {
  const std::string path = WriteConfig("rows.lorvk", {{5, 2, 1, 1, "five"}});
  Start({path});
  Frame().OnStartupTimer();
  ASSERT_EQ(Ports().GetItemCount(), 1);
  EXPECT_EQ(Column(1), std::vector<std::string>{"1"});
  EXPECT_EQ(Column(2), std::vector<std::string>{"1"});
  EXPECT_EQ(Column(3), std::vector<std::string>{"COM5"});
  EXPECT_EQ(Column(4), std::vector<std::string>{"0"});
  EXPECT_EQ(Column(6), std::vector<std::string>{"five"});
}

TEST_F(PortList, DeletingSelectedRowsRemovesThemEverywhere) {
  const std::string path = WriteConfig(
      "delete.lorvk", {{3, 2, 0, 0, ""}, {4, 2, 0, 0, ""}, {5, 2, 0, 1, ""}, {6, 2, 0, 1, ""}});
  Start({path});
  Frame().OnStartupTimer();
  // With no row selected the menu offers no deletion.
  EXPECT_FALSE(Enabled(ID_DELETE_DEVICE));
  EXPECT_EQ(Ports().GetItemCount(), 4);
  EXPECT_EQ(Global().Cfg()->IsModified(), 0);
  Ports().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Ports().SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_TRUE(Enabled(ID_DELETE_DEVICE));
  Command(ID_DELETE_DEVICE);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"COM4", "COM6"}));
  EXPECT_EQ(Global().Cfg()->IsModified(), 1);
  ASSERT_EQ(Global().Cfg()->Data().Mappings().size(), 2u);
  EXPECT_EQ(QGetDevCount(), 2);
}

TEST_F(PortList, CountersFollowTheBridgesRecordsWhileDataFlows) {
  const std::string path = WriteConfig("flow.lorvk", {{5, 2, 0, 0, "echo"}});
  Start({path});
  Frame().OnStartupTimer();
  Command(ID_START_SERVICE);
  ASSERT_TRUE(Global().Cfg()->IsServiceRunning());
  HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, "hello", 5, &written, nullptr));
  VComMapItem* item = Ports().RowItem(0);
  RunUntil([&] { return item->TxBytes.load() == 5 && item->RxBytes.load() == 5; });
  EXPECT_EQ(Column(5), std::vector<std::string>{"0"});
  Ports().RefreshCounters();
  EXPECT_EQ(Column(4), std::vector<std::string>{"5"});
  EXPECT_EQ(Column(5), std::vector<std::string>{"5"});
  CloseHandle(port);
}

}  // namespace
}  // namespace manager_test
