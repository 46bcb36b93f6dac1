#pragma once
// Named commands invoked by the page with one JSON object of camel-case
// arguments. A command resolves with JSON or rejects with one error text.
// Synchronous commands answer on the thread that received the invocation;
// the others run on the runtime and answer on the main loop. A command that
// waits (a dialog, the network, a model load, another thread) is Blocking:
// it runs on the elastic blocking pool, so however many of them are waiting,
// the fixed workers stay free for everything else.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "shell/runtime.h"

namespace shell {

using Json = nlohmann::ordered_json;
using Reply = std::function<void(songloft::Result<Json>)>;

// Typed access to a command's argument object; every failure is one clear
// text naming the command and the argument.
class Args {
 public:
  Args(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

  const std::string& command() const { return command_; }
  const Json& raw() const { return object_; }

  template <class T>
  songloft::Result<T> required(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return songloft::err(prefix(key) + "is missing");
    return convert<T>(key, *it);
  }

  // Absent and null both mean "not given".
  template <class T>
  songloft::Result<std::optional<T>> optional(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::optional<T>{};
    auto v = convert<T>(key, *it);
    if (!v) return songloft::err(v.error());
    return std::optional<T>(std::move(v).value());
  }

 private:
  std::string prefix(const char* key) const {
    return "Invalid arguments for " + command_ + ": `" + key + "` ";
  }

  template <class T>
  songloft::Result<T> convert(const char* key, const Json& v) const;

  std::string command_;
  const Json& object_;
};

template <> songloft::Result<std::string> Args::convert<std::string>(const char*, const Json&) const;
template <> songloft::Result<bool> Args::convert<bool>(const char*, const Json&) const;
template <> songloft::Result<std::uint32_t> Args::convert<std::uint32_t>(const char*, const Json&) const;
template <> songloft::Result<std::vector<std::string>> Args::convert<std::vector<std::string>>(const char*, const Json&) const;
template <> songloft::Result<std::vector<std::uint8_t>> Args::convert<std::vector<std::uint8_t>>(const char*, const Json&) const;
template <> songloft::Result<Json> Args::convert<Json>(const char*, const Json&) const;

class CommandRouter {
 public:
  using Handler = std::function<songloft::Result<Json>(const Args&)>;
  enum class Mode { Sync, Async, Blocking };

  void add(std::string name, Mode mode, Handler handler);
  bool has(const std::string& name) const { return table_.count(name) != 0; }

  // Returns false, without replying, when the name is not in the table, so the
  // caller can offer it to the next router. `args` must be a JSON object.
  bool dispatch(const std::string& name, Json args, Runtime& runtime, Reply reply) const;

 private:
  struct Entry {
    Mode mode;
    Handler handler;
  };
  std::map<std::string, Entry> table_;
};

// Runs a handler, turning an escaping exception into an error text: one bad
// command must never take the process down.
songloft::Result<Json> run_handler(const CommandRouter::Handler& handler, const Args& args);

}  // namespace shell
