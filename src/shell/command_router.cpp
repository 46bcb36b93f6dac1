/*
 * Holds the table of named commands and the checks that turn JSON arguments into C++ values.
 * Dispatch finds the entry by name and runs its handler either at once on the calling thread or as
 * a task on the runtime, whose result is posted back to the main loop before the reply is called.
 * Handlers read their input through Args, whose conversions return an error text rather than
 * throwing on a wrong type.
 */
#include "shell/command_router.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace shell {

using songloft::err;
using songloft::Result;

namespace {

// Parsed JSON keeps non-negative integers unsigned, but values built in code
// are signed; both count.
std::optional<std::uint64_t> as_unsigned(const Json& v) {
  // This test must come first: a value above the signed 64-bit maximum would turn negative if read
  // as int64. Floating-point numbers are refused, even 3.0.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

template <>
Result<std::string> Args::convert<std::string>(const char* key, const Json& v) const {
  if (!v.is_string()) return err(prefix(key) + "must be a string");
  return v.get<std::string>();
}

template <>
Result<bool> Args::convert<bool>(const char* key, const Json& v) const {
  if (!v.is_boolean()) return err(prefix(key) + "must be a boolean");
  return v.get<bool>();
}

template <>
Result<std::uint32_t> Args::convert<std::uint32_t>(const char* key, const Json& v) const {
  auto n = as_unsigned(v);
  // The range is checked before narrowing; 4294967296 would otherwise wrap to 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return err(prefix(key) + "must be an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(*n);
}

template <>
Result<std::vector<std::string>> Args::convert<std::vector<std::string>>(const char* key, const Json& v) const {
  if (!v.is_array()) return err(prefix(key) + "must be an array of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return err(prefix(key) + "must be an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// One bad element rejects the whole array: [0, 255] converts, [0, 256] and [-1] don't.
template <>
Result<std::vector<std::uint8_t>> Args::convert<std::vector<std::uint8_t>>(const char* key, const Json& v) const {
  if (!v.is_array()) return err(prefix(key) + "must be an array of byte values");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto n = as_unsigned(item);
    if (!n || *n > 255) return err(prefix(key) + "must be an array of byte values");
    out.push_back(static_cast<std::uint8_t>(*n));
  }
  return out;
}

template <>
Result<Json> Args::convert<Json>(const char* key, const Json& v) const {
  return v;
}

// Adding a name that is already present replaces its mode and handler.
void CommandRouter::add(std::string name, Mode mode, Handler handler) {
  table_[std::move(name)] = Entry{mode, std::move(handler)};
}

Result<Json> run_handler(const CommandRouter::Handler& handler, const Args& args) {
  try {
    return handler(args);
  } catch (const std::exception& e) {
    return err(args.command() + ": " + e.what());
  }
}

bool CommandRouter::dispatch(const std::string& name, Json args, Runtime& runtime, Reply reply) const {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  const Entry& entry = it->second;
  if (entry.mode == Mode::Sync) {
    reply(run_handler(entry.handler, Args(name, args)));
    return true;
  }
  // Args keeps only a reference to its JSON object, so the arguments need an owner that lives as
  // long as the task. The handler and name are copied for the same reason, which leaves the task
  // independent of the table and of the caller's variables.
  auto shared_args = std::make_shared<Json>(std::move(args));
  auto task = [handler = entry.handler, name, shared_args, reply = std::move(reply)] {
    // Held through a shared pointer so the main-loop closure stays cheap to copy and can still
    // move the result out.
    auto result = std::make_shared<Result<Json>>(run_handler(handler, Args(name, *shared_args)));
    Runtime::on_main([reply, result] { reply(std::move(*result)); });
  };
  if (entry.mode == Mode::Blocking) {
    runtime.spawn_blocking(std::move(task));
  } else {
    runtime.spawn(std::move(task));
  }
  return true;
}

}  // namespace shell
