/*
 * Checks that GPU detection looks for a render node in a device folder, using a temporary folder
 * in place of /dev/dri.
 */
#include "shell/gpu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

TEST(Gpu, OnlyARenderNodeCountsAsAGpu) {
  std::string pattern = (fs::temp_directory_path() / "gpu_test_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // mkdtemp has replaced the X's in place, so pattern now holds the real folder name.
  fs::path dir = pattern;
  EXPECT_FALSE(shell::has_gpu_render_node(dir / "absent")) << "no /dev/dri at all";
  EXPECT_FALSE(shell::has_gpu_render_node(dir)) << "an empty /dev/dri";
  // A display-only device (card0) is no render node.
  std::ofstream(dir / "card0").put('x');
  EXPECT_FALSE(shell::has_gpu_render_node(dir));
  std::ofstream(dir / "renderD128").put('x');
  EXPECT_TRUE(shell::has_gpu_render_node(dir));
  fs::remove_all(dir);
}

}  // namespace
