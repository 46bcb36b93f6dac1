/*
 * Builds the router that maps command names to handlers, with client_platform registered as Sync
 * and list_audio_devices as Async. A failed device listing passes its error on unchanged.
 */
#include "command_table.h"

#include "commands.h"
#include "logging.h"
#include "wire.h"

namespace songloft {

using shell::Args;
using shell::CommandRouter;

namespace {

template <class T>
Json to_json_array(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty list encode as [], where a default-constructed
  // Json would be null.
  Json out = Json::array();
  for (const auto& item : items) out.push_back(Json(item));
  return out;
}

}  // namespace

CommandRouter command_table(shell::App& app, const AppPaths& paths) {
  CommandRouter router;

  router.add("client_platform", CommandRouter::Mode::Sync,
             [](const Args&) -> Result<Json> { return Json(client_platform()); });

  router.add("list_audio_devices", CommandRouter::Mode::Async, [](const Args&) -> Result<Json> {
    auto devices = list_audio_devices();
    if (!devices) return err(devices.error());
    return to_json_array(*devices);
  });

  return router;
}

}  // namespace songloft
