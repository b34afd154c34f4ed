// Finding the machine server program: an application outside the program
// folder (built anywhere, linked against lvwin32) starts the server that
// sits beside the library it loaded; with no server program anywhere, the
// error names every place it was looked for. The server runs without the
// allocator's per-thread caches, under its own name.
#include "shared_machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace shared {
namespace {

namespace fs = std::filesystem;

class ServerProgram : public SharedMachine {
 protected:
  void SetUp() override {
    SharedMachine::SetUp();
    outside_ = fs::path(Dir()) / "outside";
    fs::create_directories(outside_ / "lib");
    fs::copy_file(MACHINE_CHILD, outside_ / "app");
  }

  // The application copy, its libraries found through `library_path`,
  // with its standard error among its answers.
  std::unique_ptr<ChildProcess> Run(const fs::path& library_path) {
    setenv("LD_LIBRARY_PATH", library_path.c_str(), 1);
    auto child = std::make_unique<ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", "exec '" + (outside_ / "app").string() +
                                                      "' connect 2>&1"});
    unsetenv("LD_LIBRARY_PATH");
    return child;
  }

  fs::path outside_;
};

TEST_F(ServerProgram, AnApplicationElsewhereStartsTheServerBesideTheLibrary) {
  const auto application = Run(fs::path(MACHINE_CHILD).parent_path());
  EXPECT_TRUE(Says(*application, "connected"));
  EXPECT_FALSE(Servers().empty());
  application->Finish();
}

// A file of /proc/<pid>, whole.
std::string ProcessFile(int pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(ServerProgram, TheServerRunsWithoutPerThreadCachesUnderItsOwnName) {
  const auto application = Run(fs::path(MACHINE_CHILD).parent_path());
  ASSERT_TRUE(Says(*application, "connected"));
  const std::vector<int> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);
  const std::string environment = ProcessFile(servers[0], "environ");
  EXPECT_NE(environment.find("glibc.malloc.tcache_count=0"), std::string::npos);
  EXPECT_EQ(ProcessFile(servers[0], "comm"), "lvmachine\n");
  application->Finish();
}

TEST_F(ServerProgram, WithoutAServerProgramTheErrorNamesWhereItLooked) {
  if (fs::exists(fs::path(LORVIK_INSTALLED_PROGRAM_DIR) / "lvmachine")) {
    GTEST_SKIP() << "an installed lvmachine would be found";
  }
  for (const auto& entry : fs::directory_iterator(fs::path(MACHINE_CHILD).parent_path())) {
    if (entry.path().extension() == ".so") {
      fs::copy_file(entry.path(), outside_ / "lib" / entry.path().filename());
    }
  }
  const auto application = Run(outside_ / "lib");
  const std::string line = application->ReadLine();
  EXPECT_NE(line.find("no machine server program found"), std::string::npos) << line;
  for (const fs::path& place :
       {outside_ / "lvmachine", outside_ / "lib" / "lvmachine",
        fs::path(LORVIK_INSTALLED_PROGRAM_DIR) / "lvmachine"}) {
    EXPECT_NE(line.find(place.string()), std::string::npos) << place;
  }
  EXPECT_TRUE(Servers().empty());
  application->Finish();
}

}  // namespace
}  // namespace shared
