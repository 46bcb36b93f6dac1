#include "files/file_commands.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <utility>

#include <cerrno>

#include "platform/utf8_text.h"

namespace fs = std::filesystem;

namespace songloft {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

Result<fs::path> local_path(const std::string& chosen) {
  if (chosen.empty() || chosen.front() != '/') return err("not a local file path: " + chosen);
  return fs::path(chosen);
}

Result<void> write_all(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// A sibling of `target` that does not exist yet, created with the usual 0666
// before the umask.
Result<std::pair<fs::path, int>> create_sibling(const fs::path& target) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    // Built by appending: GCC 12 misreads "." + std::string as an overlapping copy.
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    name += suffix;
    name += ".tmp";
    fs::path temp = target.parent_path() / name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{temp, fd};
    if (errno != EEXIST || attempt == 16) return err(os_error(errno));
  }
}

// The new contents go to a file beside the old one, reach the disk, and only
// then take its name: a write that fails half-way (a full disk, a quota)
// leaves the previous file as it was.
Result<void> replace_file(const fs::path& chosen, const std::string& contents) {
  // Saving over a link replaces what it points to, not the link.
  std::error_code ec;
  fs::path target = fs::is_symlink(chosen, ec) ? fs::weakly_canonical(chosen, ec) : chosen;
  if (ec) target = chosen;

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  auto created = create_sibling(target);
  if (!created) return err(created.error());
  auto [temp, fd] = *created;
  const auto give_up = [&, temp = temp](int e) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return err(os_error(e));
  };
  if (auto written = write_all(fd, contents); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  // The file keeps the permissions it had (a private file stays private).
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) return give_up(errno);
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(os_error(e));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(os_error(e));
  }
  // The new name itself reaches the disk with the folder.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<bool> export_text_file(const DialogService& dialogs, const ExportTextRequest& request) {
  SaveDialogRequest ask{request.suggested_name, std::nullopt};
  // One filter, and only when it has both a name and extensions.
  if (request.filter_name && request.filter_extensions)
    ask.filter = SaveFilter{*request.filter_name, *request.filter_extensions};
  std::optional<std::string> chosen;
  try {
    chosen = dialogs.save_file(ask);
  } catch (const std::exception& e) {
    return err(std::string("Save dialog failed: ") + e.what());
  }
  if (!chosen) return false;
  auto path = local_path(*chosen);
  if (!path) return err("Invalid save path: " + path.error());
  if (auto ok = replace_file(*path, request.contents); !ok) return err("Cannot write file: " + ok.error());
  return true;
}

Result<std::optional<std::string>> pick_folder(const DialogService& dialogs) {
  std::optional<std::string> chosen;
  try {
    chosen = dialogs.pick_folder();
  } catch (const std::exception& e) {
    return err(std::string("Folder dialog failed: ") + e.what());
  }
  if (!chosen) return std::optional<std::string>{};
  auto path = local_path(*chosen);
  if (!path) return err("Invalid folder path: " + path.error());
  return std::optional<std::string>(lossy_path(*path));
}

Result<void> open_log_folder(const DialogService& dialogs, const AppPaths& app) {
  if (!app.logs) return err("Cannot find the log folder: " + app.logs.error());
  std::error_code ec;
  fs::create_directories(*app.logs, ec);
  if (ec) return err("Cannot create the log folder: " + ec.message());
  if (auto ok = dialogs.open_path(app.logs->string()); !ok) return err("Cannot open the log folder: " + ok.error());
  return {};
}

HardwareInfo get_hardware_info() {
  // The threads this process may run on, which a CPU affinity mask can limit.
  std::uint64_t cores = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<std::uint64_t>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  if (cores == 0) cores = 1;
  return HardwareInfo{cores, false, "CPU only"};
}

void ScriptedDialogs::queue_answer(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  active_ = true;
  answers_.push_back(std::move(answer));
}

bool ScriptedDialogs::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::vector<ScriptedDialogs::Seen> ScriptedDialogs::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::optional<std::string> ScriptedDialogs::next(Seen seen) {
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
  // An unscripted dialog behaves like a closed reply channel.
  if (answers_.empty()) throw std::runtime_error("no scripted answer left");
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

DialogService ScriptedDialogs::wrap(DialogService real) {
  DialogService out;
  auto self = shared_from_this();
  out.save_file = [self, real](const SaveDialogRequest& r) {
    if (!self->active()) return real.save_file(r);
    return self->next(Seen{"save", r.suggested_name, r.filter});
  };
  out.pick_folder = [self, real]() {
    if (!self->active()) return real.pick_folder();
    return self->next(Seen{"folder", "", std::nullopt});
  };
  out.open_path = [self, real](const std::string& path) -> Result<void> {
    if (!self->active()) return real.open_path(path);
    std::lock_guard lock(self->mutex_);
    self->seen_.push_back(Seen{"open", path, std::nullopt});
    return {};
  };
  return out;
}

}  // namespace songloft
