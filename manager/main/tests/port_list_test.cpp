// The port list: sorting, refill keeping the sort, delete, the counters and
// their byte rates refreshed from the bridge's records while data flows.
#include "app_fixture.h"

#include <common/lvbridge_exports.h>
#include <traffic/clock.h>

#include "main/port_row.h"

// Each test writes a configuration of port mappings, starts the application on it and calls the
// frame's startup timer handler directly, which fills the port list. Checks then read the list's
// columns as text through the fixture. The sort column and direction are kept by the list and must
// survive RefreshViews. The byte counts live in atomic counters on each row's mapping item and
// change while data flows. The list copies them into its columns, and computes the rates against
// the clock given by SetRateClock, only when RefreshCounters is called.
wxIMPLEMENT_APP_NO_MAIN(name_main::CTessmManagerApp);

namespace manager_test {
namespace {

using namespace name_res;
using name_main::kColumnDesc;
using name_main::kColumnPassedOver;
using name_main::kColumnRx;
using name_main::kColumnRxRate;
using name_main::kColumnTx;
using name_main::kColumnTxRate;

// Length decides first, so "12345" sorts after "9" although '1' comes before '9'. Only strings of
// equal length compare their text, ignoring case, so "com5" equals "COM5". The empty string is
// shorter than "0".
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
    // The comparator may return any magnitude; (r > 0) - (r < 0) reduces it to -1, 0 or 1. For
    // example, -7 gives 0 - 1 = -1.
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
  // Length first: COM2 (4 chars), COM10 (5), COM100 (6). Plain text order would put COM10 before
  // COM2.
  EXPECT_EQ(Column(3), ascending);
  // A second click on the column already sorted inverts its order.
  Ports().OnHeaderClick(3);
  EXPECT_EQ(Column(3), descending);
  // Refilling the rows must reapply the current column and direction rather than fall back to
  // ascending.
  Frame().RefreshViews();
  EXPECT_EQ(Column(3), descending);
  // Clicking a different column sorts it ascending. The one-letter descriptions are equal in
  // length, so their text decides.
  Ports().OnHeaderClick(kColumnDesc);
  EXPECT_EQ(Column(kColumnDesc), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Ports().SortColumn(), kColumnDesc);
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
  for (const int column : {kColumnRx, kColumnTx, kColumnRxRate, kColumnTxRate, kColumnPassedOver}) {
    EXPECT_EQ(Column(column), std::vector<std::string>{"0"}) << column;
  }
  EXPECT_EQ(Column(kColumnDesc), std::vector<std::string>{"five"});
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
  // After the length-first sort, rows 0 and 2 hold COM3 and COM5.
  Ports().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Ports().SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_TRUE(Enabled(ID_DELETE_DEVICE));
  Command(ID_DELETE_DEVICE);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"COM4", "COM6"}));
  // Deleting marks the configuration modified and removes the mappings both from the configuration
  // data and from the bridge's device count.
  EXPECT_EQ(Global().Cfg()->IsModified(), 1);
  ASSERT_EQ(Global().Cfg()->Data().Mappings().size(), 2u);
  EXPECT_EQ(QGetDevCount(), 2);
}

// An application writes to COM5 of an echo channel: its bytes go out and
// come back, the counters show them and the rates show them per second of
// the list's clock; stopped, the rates fall back to 0.
TEST_F(PortList, CountersAndRatesFollowTheBridgesRecordsWhileDataFlows) {
  const std::string path = WriteConfig("flow.lorvk", {{5, 2, 0, 0, "echo"}});
  Start({path});
  Frame().OnStartupTimer();
  name_traffic::ManualClock clock(1'000'000);
  // Rates are byte counts over this clock's elapsed time: 200 bytes after Advance(2'000'000) show
  // 100, so 1'000'000 clock units count as one second.
  Ports().SetRateClock(clock);
  Command(ID_START_SERVICE);
  ASSERT_TRUE(Global().Cfg()->IsServiceRunning());
  // This first refresh, at time 1'000'000 with zero bytes, is the point the later rate is measured
  // from.
  Ports().RefreshCounters();
  // Share mode 0 opens COM5 exclusively, as an application would.
  HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const std::string text(200, 'r');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, text.data(), 200, &written, nullptr));
  VComMapItem* item = Ports().RowItem(0);
  // The echo channel returns each sent byte, so both counts reach 200; the item's atomics change
  // without the list being refreshed.
  RunUntil([&] { return item->TxBytes.load() == 200 && item->RxBytes.load() == 200; });
  // The column still shows the last refresh, because the list copies counters only in
  // RefreshCounters.
  EXPECT_EQ(Column(kColumnTx), std::vector<std::string>{"0"});
  clock.Advance(2'000'000);
  Ports().RefreshCounters();
  const struct {
    int column;
    const char* text;
  } shown[] = {{kColumnRx, "200"}, {kColumnTx, "200"}, {kColumnRxRate, "100"}, {kColumnTxRate, "100"}};
  for (const auto& c : shown) EXPECT_EQ(Column(c.column), std::vector<std::string>{c.text}) << c.column;
  CloseHandle(port);
  Command(ID_STOP_SERVICE);
  // Stopping the service drops both rates to 0 with no further RefreshCounters call.
  EXPECT_EQ(Column(kColumnRxRate), std::vector<std::string>{"0"});
  EXPECT_EQ(Column(kColumnTxRate), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace manager_test
