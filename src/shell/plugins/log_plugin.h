#pragma once
// Lets the page write records into the host log ("log.write").
#include "platform/logging.h"
#include "shell/app.h"

namespace shell {

class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(songloft::LogConfig config);
  const char* name() const override { return "log"; }
  void register_commands(App& app, CommandRouter& router) override;

 private:
  songloft::LogConfig config_;
};

}  // namespace shell
