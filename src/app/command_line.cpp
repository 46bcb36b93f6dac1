/*
 * Sorts the process's arguments into options and file names, and supplies the help and version
 * texts and the extension test. Parsing is pure text work: no file is opened or checked for
 * existence here.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>

#include "app/build_info.h"

namespace fs = std::filesystem;

namespace songloft {

Result<CommandLine> parse_command_line(const std::vector<std::string>& args, const fs::path& cwd) {
  CommandLine out;
  bool options_done = false;
  for (const auto& arg : args) {
    // Only the first "--" is swallowed; a second one is taken as a file name, as is a lone "-",
    // which fails the length test below.
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // Help and version win over everything else, wherever they appear, so
      // `songloft-zez song.spro --help` never opens a window.
      if (arg == "--help" || arg == "-h") {
        out.action = CommandLine::Action::Help;
      } else if (arg == "--version" || arg == "-V") {
        // Help outranks version in either order: both "-V -h" and "-h -V" end as Help.
        if (out.action != CommandLine::Action::Help) out.action = CommandLine::Action::Version;
      } else {
        // Returns at once, so a bad option fails the whole line even after --help.
        return err("unknown option '" + arg + "'");
      }
      continue;
    }
    if (arg.empty()) return err("an empty file name was given");
    fs::path p(arg);
    // With cwd /home/u/x, "../a.spro" becomes /home/u/a.spro; symbolic links are not resolved.
    out.files.push_back((p.is_absolute() ? p : cwd / p).lexically_normal().string());
  }
  if (out.action != CommandLine::Action::Run) out.files.clear();
  return out;
}

std::string help_text() {
  return std::string("Usage: songloft-zez [OPTION]... [FILE]...\n") + build::product_name +
         " is a songwriting assistant: lyrics, rhymes, dictation, voice memos and a metronome.\n"
         "\n"
         "FILE is a song (.spro), a project bundle (.sproj) or a skin (.skn) to open.\n"
         "When the app already runs, its window comes to the front and receives the files;\n"
         "this second start then ends at once.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status: 0 on success (also when the files went to the running app),\n"
         "2 for a wrong command line, 1 when the running app does not answer,\n"
         "101 when the window cannot be opened.\n";
}

std::string version_text() { return std::string(build::product_name) + " " + build::version + "\n"; }

bool is_songloft_file(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // The unsigned char parameter matters: std::tolower is undefined for negative char values, which
  // UTF-8 bytes can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".spro" || ext == ".sproj" || ext == ".skn";
}

}  // namespace songloft
