/*
 * Derives a folder path from the running test's suite, its name and the process id, and moves
 * whole files in and out as raw bytes.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace songloft::testing {

inline std::filesystem::path make_scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto root = std::filesystem::path(::testing::TempDir()) /
              (std::string("songloft_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
  // Process ids get reused, so an earlier run may have left files under this very path.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes can be read back at
  // once.
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace songloft::testing
