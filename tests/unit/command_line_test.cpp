/*
 * Checks how raw arguments become one action and a list of absolute file paths, and how bad
 * arguments become an error text instead. The parser receives the working directory as a
 * parameter, so the expected paths do not depend on where the tests run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace songloft {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ArgumentsBecomeActionsAndAbsoluteFiles) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> files;
  };
  // Relative names are joined to the given directory and then normalized: "../skins/./dark.skn"
  // under /home/u/songs becomes /home/u/skins/dark.skn. Help beats version even when it comes
  // second, and both drop the file list.
  const Case cases[] = {
      {{}, Action::Run, {}},
      {{"song.spro", "/abs/Set.SPROJ"}, Action::Run, {"/home/u/songs/song.spro", "/abs/Set.SPROJ"}},
      {{"../skins/./dark.skn"}, Action::Run, {"/home/u/skins/dark.skn"}},
      // After "--" a name that looks like an option is a file.
      {{"--", "--help", "-x.spro"}, Action::Run, {"/home/u/songs/--help", "/home/u/songs/-x.spro"}},
      {{"-"}, Action::Run, {"/home/u/songs/-"}},
      // Help and version never open a window, wherever they stand.
      {{"song.spro", "--help"}, Action::Help, {}},
      {{"-V", "-h"}, Action::Help, {}},
      {{"--version", "song.spro"}, Action::Version, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_command_line(c.args, "/home/u/songs");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed->files, c.files) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, UnknownOptionsAndEmptyNamesAreRefused) {
  // One unknown option fails the whole parse, although a valid file name stands before it.
  auto unknown = parse_command_line({"song.spro", "--new-window"}, "/tmp");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown option '--new-window'");
  auto empty = parse_command_line({""}, "/tmp");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "an empty file name was given");
}

TEST(CommandLine, HelpAndVersionTexts) {
  EXPECT_EQ(version_text(), "Songloft Zez 0.1.5\n");
  EXPECT_EQ(help_text().rfind("Usage: songloft-zez [OPTION]... [FILE]...\n", 0), 0u);
}

TEST(CommandLine, RegisteredFileTypesIgnoreCase) {
  for (const char* yes : {"/a/b.spro", "/a/B.SPROJ", "x.Skn"}) EXPECT_TRUE(is_songloft_file(yes)) << yes;
  // The last extension must match in full: "spro" has no dot, "b.spro.txt" ends in .txt and
  // ".sprox" is longer than the registered name.
  for (const char* no : {"/a/b.md", "/a/spro", "/a/b.spro.txt", "/a/.sprox"}) EXPECT_FALSE(is_songloft_file(no)) << no;
}

}  // namespace
}  // namespace songloft
