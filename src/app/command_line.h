#pragma once
// What the process was asked to do on its command line: run (optionally with
// files to open, as a file manager passes them), or print help or version and
// leave without touching a display or the per-user directories.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace songloft {

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  // Absolute, so a running instance that receives them need not know our
  // working directory.
  std::vector<std::string> files;
};

// `args` excludes the program name. Relative paths are resolved against `cwd`.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args, const std::filesystem::path& cwd);

std::string help_text();
std::string version_text();

// The extensions of the files the app is registered for, with their dot.
bool is_songloft_file(const std::string& path);

}  // namespace songloft
