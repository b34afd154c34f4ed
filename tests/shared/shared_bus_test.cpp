// The machine's virtual CAN buses shared by processes: nodes of different
// programs meet on the bus the machine server hosts, and a program that
// dies leaves its nodes behind no longer.
#include "shared_machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace shared {
namespace {

using e2e::Eventually;

// Threads of the machine server: one per client connection and one per bus
// node of a client (it relays the node's frames).
int ServerThreads() {
  const std::vector<int> servers = SharedMachine::Servers();
  if (servers.size() != 1) {
    return -1;
  }
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(servers[0]) + "/task")) {
    ++count;
  }
  return count;
}

// The machine's socketcand server's "address:port", once it serves.
std::string SocketcandAddress() {
  std::string address;
  Eventually([&] {
    std::ifstream(std::filesystem::path(SharedMachine::Dir()) / "socketcand.address") >> address;
    return !address.empty();
  });
  return address;
}

// The lines python-can's peer prints, without its "peer: " mark; the
// library's own notes are left out.
std::string PeerLine(ChildProcess& python) {
  for (;;) {
    const std::string line = python.ReadLine();
    if (line.empty() || line.starts_with("peer: ")) {
      return line.empty() ? "(end)" : line.substr(6);
    }
  }
}

class SharedBus : public SharedMachine {
 protected:
  // 300 frames of every length through a bus echo in another process: the
  // answers come back whole, in order, each the echo's and never the
  // peer's own.
  void ExpectEchoedInOrder() {
    auto peer = Peer(0, 0);
    ChildProcess echo = Child({"bus-echo"});
    ASSERT_EQ(echo.ReadLine(), "joined");

    constexpr ULONG kFrames = 300;
    std::vector<CANFrame> sent;
    for (ULONG i = 0; i < kFrames; ++i) {
      sent.push_back(Frame(i % 0x100, std::string(i % 9, static_cast<char>('a' + i % 26))));
    }
    Send(*peer, sent);
    std::vector<CANFrame> answers = ReceiveFrames(*peer, kFrames);
    for (int more = 0; more < 5 && answers.size() < kFrames; ++more) {
      const auto late = ReceiveFrames(*peer, kFrames - answers.size());
      answers.insert(answers.end(), late.begin(), late.end());
    }
    ASSERT_EQ(answers.size(), kFrames);
    for (ULONG i = 0; i < kFrames; ++i) {
      EXPECT_EQ(answers[i].id, sent[i].id + 0x100) << i;
      EXPECT_EQ(std::string(answers[i].data, answers[i].data + answers[i].length),
                std::string(sent[i].data, sent[i].data + sent[i].length))
          << i;
      EXPECT_EQ(answers[i].time_valid, 1);
    }
    EXPECT_EQ(peer->Dropped(), 0u);
    EXPECT_EQ(echo.Finish(), 0);
  }
};

TEST_F(SharedBus, NodesOfTwoProcessesExchangeFramesInOrderAndNeverHearTheirOwn) {
  ExpectEchoedInOrder();
}

// A call that watches for its reply reads whatever the server sent first:
// frames it takes for a node of its process reach that node, in order.
TEST_F(SharedBus, FramesReadByAThreadWaitingForItsReplyReachTheirNodeInOrder) {
  std::atomic<bool> calling{true};
  std::atomic<int> calls{0};
  std::thread caller([&] {
    while (calling.load()) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        ++calls;
      }
    }
  });
  ExpectEchoedInOrder();
  calling.store(false);
  caller.join();
  EXPECT_GT(calls.load(), 0);
}

TEST_F(SharedBus, AKilledProcessLeavesTheBus) {
  auto peer = Peer(0, 0);
  const int alone = ServerThreads();  // this process's connection, its writer and its node
  ASSERT_GT(alone, 0);
  ChildProcess echo = Child({"bus-echo"});
  ASSERT_EQ(echo.ReadLine(), "joined");
  EXPECT_EQ(ServerThreads(), alone + 3);  // the child's connection, its writer and its node
  const CANFrame ping = Frame(1, "ping");
  Send(*peer, {ping});
  ASSERT_EQ(ReceiveFrames(*peer, 1).size(), 1u);

  echo.Kill();
  EXPECT_TRUE(Eventually([&] { return ServerThreads() == alone; }));
  Send(*peer, {ping});
  EXPECT_TRUE(ReceiveFrames(*peer, 1).empty());  // nobody answers any more
  EXPECT_EQ(peer->Transmit(&ping, 1), 1);        // the bus itself carries on
}

// python-can's frames come back from the echoing node of another process,
// each id 0x100 higher; extended every tenth.
void ExpectEchoes(ChildProcess& python, int frames) {
  ASSERT_EQ(PeerLine(python), "ready");
  for (int i = 0; i < frames; ++i) {
    char data[12] = "";
    if (i < frames - 1) {
      std::snprintf(data, sizeof data, "%04x", i);
    }
    const int id = (i % 10 == 9 ? 0x10000000 + i : i) + 0x100;  // extended every tenth
    char expected[48];
    std::snprintf(expected, sizeof expected, "%X %s", id, data);
    ASSERT_EQ(PeerLine(python), expected) << "frame " << i;
  }
  EXPECT_EQ(PeerLine(python), "done");
}

// python-can joins the machine's bus through the socketcand server that runs
// with the machine, and meets an Orbalink node of another process there.
TEST_F(SharedBus, PythonCanMeetsAnOrbalinkNodeOfAnotherProcess) {
  ChildProcess echo = Child({"bus-echo"});
  ASSERT_EQ(echo.ReadLine(), "joined");
  const std::string address = SocketcandAddress();
  const size_t colon = address.find(':');
  ASSERT_NE(colon, std::string::npos) << address;

  constexpr int kFrames = 200;
  ChildProcess python("/usr/bin/python3", {PYTHON_CAN_PEER, address.substr(0, colon),
                                           address.substr(colon + 1), std::to_string(kFrames)});
  ExpectEchoes(python, kFrames);
  EXPECT_EQ(python.Finish(), 0);
  EXPECT_EQ(echo.Finish(), 0);
}

// python-can's slcan interface joins the same bus through the bus's SLCAN
// terminal the machine publishes (dev/can0, listed in dev/buses).
TEST_F(SharedBus, PythonCanSlcanMeetsAnOrbalinkNodeOfAnotherProcess) {
  ChildProcess echo = Child({"bus-echo"});
  ASSERT_EQ(echo.ReadLine(), "joined");
  const std::filesystem::path tty = std::filesystem::path(SharedMachine::Dir()) / "dev" / "can0";
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tty); }));
  std::ifstream listing(std::filesystem::path(SharedMachine::Dir()) / "dev" / "buses");
  std::string name, link;
  listing >> name >> link;
  EXPECT_EQ(name + " " + link, "can0 " + tty.string());

  constexpr int kFrames = 200;
  ChildProcess python("/usr/bin/python3",
                      {PYTHON_CAN_PEER, "slcan", tty.string(), std::to_string(kFrames)});
  ExpectEchoes(python, kFrames);
  EXPECT_EQ(python.Finish(), 0);
  EXPECT_EQ(echo.Finish(), 0);
}

// python-can on a bus shared with other traffic: an extended frame that
// only shares its low bits with COM5's number and a remote frame 5 reach no
// port (the channel counts them as passed over); data frames whose whole
// identifier is 5, standard or extended, reach COM5.
TEST_F(SharedBus, OnlyFramesWhoseWholeIdentifierIsThePortsReachIt) {
  InstallDevices(1);
  ASSERT_EQ(InstallPorts({5}), std::vector<DWORD>{5});
  const VComMapItem item = e2e::Mapping(5, e2e::kVirtualBus, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  ASSERT_EQ(QStartVCom(e2e::kFirstParam, e2e::kSendInterval, e2e::kVComSendCount), 1);
  e2e::Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(100));
  const std::filesystem::path tty = std::filesystem::path(SharedMachine::Dir()) / "dev" / "can0";
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tty); }));

  ChildProcess python("/usr/bin/python3", {PYTHON_CAN_PEER, "slcan", tty.string(), "foreign"});
  EXPECT_EQ(PeerLine(python), "sent");
  EXPECT_EQ(python.Finish(), 0);
  EXPECT_EQ(app.ReadExactly(4), "abcd");
  EXPECT_EQ(app.Read(16), "");
  EXPECT_TRUE(Eventually([] { return Record(5)->PassedOver.load() == 2; }));
  EXPECT_EQ(Record(5)->RxBytes.load(), 4);
}

// A client of the machine's bus server keeps the machine running after its
// last program has gone, as a program does.
TEST_F(SharedBus, ABusServerClientKeepsTheMachineRunning) {
  ChildProcess starter = Child({"connect"});
  ASSERT_EQ(starter.ReadLine(), "connected");
  const std::string address = SocketcandAddress();
  const size_t colon = address.find(':');
  ASSERT_NE(colon, std::string::npos) << address;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  ASSERT_EQ(inet_pton(AF_INET, address.substr(0, colon).c_str(), &server.sin_addr), 1);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  char greeting[16] = {};
  ASSERT_GT(::recv(fd, greeting, sizeof greeting - 1, 0), 0);  // "< hi >": it is served
  EXPECT_EQ(starter.Finish(), 0);

  EXPECT_FALSE(ServerEnded(1));  // the linger is 200 ms
  ::close(fd);
  EXPECT_TRUE(ServerEnded(10));
}

// So does a program holding a bus's SLCAN terminal.
TEST_F(SharedBus, AProgramOnAnSlcanTerminalKeepsTheMachineRunning) {
  ChildProcess starter = Child({"connect"});
  ASSERT_EQ(starter.ReadLine(), "connected");
  const std::filesystem::path tty = std::filesystem::path(SharedMachine::Dir()) / "dev" / "can0";
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(tty); }));
  const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(starter.Finish(), 0);

  EXPECT_FALSE(ServerEnded(1));  // the linger is 200 ms
  ::close(fd);
  EXPECT_TRUE(ServerEnded(10));
}

}  // namespace
}  // namespace shared
