#include "shell/plugins/opener_plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A desktop with no registered handler for web links, whose xdg-open (if
// any) is a script that writes down what it was asked to open. GIO reads
// these variables on first use, and each test runs in a process of its own.
class OpenerWithoutHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("opener-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"data", "config", "system", "bin"}) fs::create_directories(root_ / d);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "system").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  void install_xdg_open() {
    const fs::path script = root_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "opened.txt").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  std::string opened(std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(root_ / "opened.txt") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(root_ / "opened.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
};

TEST_F(OpenerWithoutHandlers, HandsTheLinkToXdgOpen) {
  install_xdg_open();
  auto done = shell::open_url("https://example.test/auth/register?x=1");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(opened(std::chrono::seconds(5)), "https://example.test/auth/register?x=1\n");
}

TEST_F(OpenerWithoutHandlers, SaysWhyWhenNothingCanOpenIt) {
  auto done = shell::open_url("https://example.test/");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("Failed to open https://example.test/: ", 0), 0u) << done.error();
  EXPECT_EQ(opened(std::chrono::milliseconds(200)), "");
}

}  // namespace
