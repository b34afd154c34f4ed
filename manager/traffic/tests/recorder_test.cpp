// Recording to a candump log: what python-can reads back, frame for frame,
// and a python-can log read by ours.
#include <traffic/candump_file.h>
#include <traffic/recorder.h>

#include "python_can_test.h"
#include "traffic_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace name_traffic {
namespace {

using orbalink::tap::Direction;
using test::MakeEntry;

// Puts the process id in the name, e.g. "recorder_python.<pid>.log" in the temp folder, so test
// processes running at once never share a file.
std::string ScratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "." + std::to_string(::getpid()) + ".log"))
      .string();
}

// The entries span a standard id, one made extended by its size (0x1ABCDEF0 > 0x7FF), a remote
// frame, a forced extended low id, another device and channel, and a full eight-byte frame. Their
// times are out of order, and the file keeps the order they were added in.
TEST(Recorder, PythonCanReadsOurFileFrameForFrame) {
  auto remote = MakeEntry(1702459200000002, 0x7FF, {}, 0, Direction::kTransmit);
  // A remote frame carries length 2 but no data bytes; its expected line shows length 2 and "-"
  // for data.
  remote.remote = 1;
  remote.length = 2;
  // Extended is set by hand although 0x5 is no more than 0x7FF, so its line shows extended 1.
  auto extendedLow = MakeEntry(1702459200000003, 0x5, {0xFF});
  extendedLow.extended = 1;
  auto other = MakeEntry(1702459200000004, 0x6, {1}, 6);
  // Device type 0x40 (64) and channel 3 show up in the expected interface name lv64_0_3.
  other.devType = 0x40;
  other.canIndex = 3;
  const orbalink::tap::Entry entries[] = {
      MakeEntry(1702459200123456, 5, {'H', 'e', 'l', 'l', 'o'}, 5),
      MakeEntry(1702459200000001, 0x1ABCDEF0, {}, 0, Direction::kTransmit),
      remote, extendedLow, other,
      MakeEntry(1702459201999999, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 5, Direction::kTransmit)};
  const std::string file = ScratchFile("recorder_python");
  {
    // The recorder lives only inside this block, so the file is read after the recorder is gone.
    Recorder recorder(file);
    ASSERT_TRUE(recorder.Ok());
    recorder.Add(entries, 3);
    recorder.Add(entries + 3, 3);
    // Written counts across both batches: 3 + 3 = 6.
    EXPECT_EQ(recorder.Written(), 6u);
  }
  // value_or turns a failed helper run into a text that fails the comparison with a readable
  // message.
  const auto read = test::RunPythonCan("read", file);
  std::filesystem::remove(file);
  // Per line: seconds.microseconds, interface, hex id, extended flag, remote flag, length, data in
  // hex or "-", and the direction.
  EXPECT_EQ(read.value_or("python-can failed"),
            "1702459200.123456 lv1_0_0 5 0 0 5 48656C6C6F rx\n"
            "1702459200.000001 lv1_0_0 1ABCDEF0 1 0 0 - tx\n"
            "1702459200.000002 lv1_0_0 7FF 0 1 2 - tx\n"
            "1702459200.000003 lv1_0_0 5 1 0 1 FF rx\n"
            "1702459200.000004 lv64_0_3 6 0 0 1 01 rx\n"
            "1702459201.999999 lv1_0_0 0 0 0 8 0102030405060708 tx\n");
}

TEST(Recorder, AFilteredRecordingTakesOnlyWhatTheFilterTakes) {
  FrameFilter port5;
  port5.port = 5;
  const orbalink::tap::Entry entries[] = {MakeEntry(1, 5, {1}, 5), MakeEntry(2, 6, {2}, 6),
                                          MakeEntry(3, 5, {3}, 5)};
  const std::string file = ScratchFile("recorder_filtered");
  {
    // Only the port-5 entries, the first and the third, pass the filter, so 2 are written.
    Recorder recorder(file, port5);
    recorder.Add(entries, 3);
    EXPECT_EQ(recorder.Written(), 2u);
  }
  CandumpLog log;
  ASSERT_TRUE(ReadCandumpFile(file, log));
  std::filesystem::remove(file);
  ASSERT_EQ(log.frames.size(), 2u);
  // The second frame read back is the third entry: time 3, data byte 3.
  EXPECT_EQ(log.frames[1].timeUs, 3);
  EXPECT_EQ(log.frames[1].frame.data[0], 3);
}

TEST(Recorder, AFileThatCannotBeMadeIsReported) {
  // The folder does not exist, so the file cannot be made and Ok reports false.
  Recorder recorder("/nonexistent/folder/trace.log");
  EXPECT_FALSE(recorder.Ok());
}

TEST(CandumpFile, ReadsWhatPythonCanWrote) {
  const std::string file = ScratchFile("python_written");
  ASSERT_TRUE(test::RunPythonCan("write", file));
  CandumpLog log;
  ASSERT_TRUE(ReadCandumpFile(file, log));
  std::filesystem::remove(file);
  // Skipped counts lines the reader could not take; none are expected here.
  EXPECT_EQ(log.skipped, 0u);
  ASSERT_EQ(log.frames.size(), 5u);
  EXPECT_EQ(log.frames[0].timeUs, 1702459200000000);
  EXPECT_EQ(log.frames[0].interface, "can0");
  // Compares the 8 data bytes of the second frame as text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(log.frames[1].frame.data), 8), "hon-can ");
  EXPECT_EQ(log.frames[3].frame.id, 0x1FFFFFFFu);
  EXPECT_EQ(log.frames[3].frame.extended, 1);
  EXPECT_EQ(log.frames[4].direction, Direction::kTransmit);
  EXPECT_EQ(log.frames[2].direction, Direction::kReceive);
}

}  // namespace
}  // namespace name_traffic
