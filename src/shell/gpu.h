#pragma once
// Whether the web view should composite with GL. Without a GPU that the
// process can render on, Mesa runs GL on the processor (llvmpipe): the
// compositor then compiles its shaders at every start with an empty shader
// cache and its threads compete with the page for the same cores, which made
// first paint slower and far less predictable than the web view's own
// processor painting.
#include <filesystem>

namespace shell {

// True when `dri_dir` holds a DRM render node (renderD128 and so on), the
// device a GPU driver renders through.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace shell
