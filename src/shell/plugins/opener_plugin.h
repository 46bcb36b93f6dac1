#pragma once
// Opens URLs and paths with the desktop's default handlers and reveals files
// in the file manager. The functions are also used by host commands.
#include <string>

#include "platform/result.h"
#include "shell/app.h"

namespace shell {

// Only web and mail links: a page must not launch arbitrary URI handlers.
songloft::Result<void> open_url(const std::string& url);
songloft::Result<void> open_path(const std::string& path);
// Shows the file's folder in the file manager with the file selected when the
// file manager supports it, else opens the folder.
songloft::Result<void> reveal_path(const std::string& path);

class OpenerPlugin final : public Plugin {
 public:
  const char* name() const override { return "opener"; }
  void register_commands(App& app, CommandRouter& router) override;
};

}  // namespace shell
