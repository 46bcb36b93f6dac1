/*
 * Checks how speech models are named, listed and verified. Listing is cheap and judges a file by
 * name and size, while verification also reads the content and compares its SHA-256, so a file can
 * be listed and still be refused. File tests work in a scratch directory whose data/models folder
 * stands for the app's own, and large catalogue files are imitated by size alone.
 */
#include "speech/models.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

using testing::make_scratch_dir;
using testing::write_file;

// Digest of the three bytes "abc", the content that the verify tests write.
constexpr const char* abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class Models : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_scratch_dir(); }
  void TearDown() override { fs::remove_all(root_); }

  // Sized without writing: the catalogue files are tens of megabytes.
  void sparse(const fs::path& p, std::uintmax_t size) {
    write_file(p, "");
    // Resizing needs an existing file, hence the empty write first. The added range reads as
    // zeros, so the size is right while the digest is not.
    fs::resize_file(p, size);
  }

  fs::path root_;
};

TEST(ModelNames, CatalogueLookupIsExact) {
  // The order matters as well as the count: the digest test below takes entry 0 to be the tiny
  // model.
  ASSERT_EQ(models::catalog.size(), 3u);
  EXPECT_EQ(models::catalog[0].file_name, "ggml-tiny.en.bin");
  EXPECT_EQ(models::catalog[2].size_bytes, 487614201u);
  auto base = models::catalog_entry("ggml-base.en.bin");
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(base->size_bytes, 147964211u);
  EXPECT_EQ(base->sha256, "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002");

  // A plausible name outside the catalogue, a different case, a name without its affixes and an
  // empty name are all refused; nothing is normalised before the lookup.
  for (const char* name : {"ggml-medium.bin", "GGML-BASE.EN.BIN", "base.en", ""}) {
    auto e = models::catalog_entry(name);
    ASSERT_FALSE(e.ok()) << name;
    EXPECT_EQ(e.error(), std::string("'") + name + "' is not a model this app can download");
  }
}

TEST(ModelNames, FileNameRule) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A valid name ends in lower-case .bin with something before it, does not start with a dot, and
  // holds no slash, backslash or colon, so it cannot point outside the models folder.
  for (const Case& c : {Case{"ggml-base.en.bin", true}, Case{"a.bin", true}, Case{"base.en", false},
                        Case{".bin", false}, Case{"bin", false}, Case{".hidden.bin", false},
                        Case{"../ggml-base.bin", false}, Case{"dir/ggml-base.bin", false},
                        Case{"c:ggml.bin", false}, Case{"ggml\\base.bin", false}, Case{"ggml-base.BIN", false}}) {
    auto r = models::checked_file_name(c.name);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (r.ok()) EXPECT_EQ(*r, c.name);
    else EXPECT_EQ(r.error(), std::string("'") + c.name + "' is not a model file name");
  }
}

TEST(ModelNames, CompletenessBySizeOnly) {
  // A catalogue file must match its size to the byte, so one less and one more both fail. For a
  // name outside the catalogue there is no size to compare, and it only has to be non-empty.
  EXPECT_TRUE(models::looks_complete("ggml-tiny.en.bin", 77704715));
  EXPECT_FALSE(models::looks_complete("ggml-tiny.en.bin", 77704714));
  EXPECT_FALSE(models::looks_complete("ggml-tiny.en.bin", 77704716));
  EXPECT_TRUE(models::looks_complete("ggml-medium.bin", 1));
  EXPECT_FALSE(models::looks_complete("ggml-medium.bin", 0));
  // The suffix goes after .bin, so an unfinished download does not end in .bin and is not listed.
  EXPECT_EQ(models::partial_path("/m/ggml-base.en.bin"), fs::path("/m/ggml-base.en.bin.part"));
}

TEST_F(Models, DirectoryIsCreatedAndEmptyListIsNotAnError) {
  const AppPaths app = fixed_app_paths(root_);
  auto list = get_available_models(app);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "models"));

  AppPaths no_data = app;
  no_data.data = err("HOME is not set");
  EXPECT_EQ(get_available_models(no_data).error(), "Could not resolve app data dir: HOME is not set");

  AppPaths blocked = fixed_app_paths(root_ / "file");
  // A regular file stands where the data directory should be, so the models folder cannot be
  // created beneath it.
  write_file(root_ / "file" / "data", "not a folder");
  auto e = get_available_models(blocked);
  ASSERT_FALSE(e.ok());
  // Finding the text at position 0 means the message starts with it; the system's own reason after
  // it is left open.
  EXPECT_EQ(e.error().rfind("Could not create models dir: ", 0), 0u) << e.error();
}

TEST_F(Models, ListingKeepsWhatLooksComplete) {
  const fs::path dir = root_ / "data" / "models";
  sparse(dir / "ggml-tiny.en.bin", 77704715);      // exact: listed
  sparse(dir / "ggml-base.en.bin", 147964211 - 1);  // one byte short: not listed
  write_file(dir / "ggml-medium.bin", "weights");   // hand-placed: listed
  write_file(dir / "ggml-empty.bin", "");           // empty: not listed
  write_file(dir / "ggml-small.en.bin.part", "half");
  write_file(dir / "notes.txt", "x");
  write_file(dir / "UPPER.BIN", "x");
  fs::create_directories(dir / "folder.bin");  // passes the same tests as a file

  auto list = get_available_models(fixed_app_paths(root_));
  ASSERT_TRUE(list.ok()) << list.error();
  std::vector<std::string> names;
  for (const auto& m : *list) {
    names.push_back(m.name);
    EXPECT_EQ(m.path, (dir / m.name).string());
  }
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.bin", "ggml-medium.bin", "ggml-tiny.en.bin"}));
  for (const auto& m : *list) {
    if (m.name == "ggml-tiny.en.bin") {
      EXPECT_EQ(m.size_bytes, 77704715u);
    }
    if (m.name == "ggml-medium.bin") {
      EXPECT_EQ(m.size_bytes, 7u);
    }
  }
}

TEST_F(Models, VerifyChecksSizeBeforeReading) {
  // A folder cannot be read as a file: only a check that never reads can
  // answer with the size message.
  const fs::path dir = root_ / "model.bin";
  fs::create_directories(dir);
  struct stat st {};
  // A directory's own size differs between file systems, so the expected sizes are taken from stat
  // and not written as constants.
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  const auto dir_size = static_cast<std::uint64_t>(st.st_size);
  const ModelCatalogEntry wrong_size{"ggml-x.bin", abc_sha256, dir_size + 1};
  EXPECT_EQ(models::verify(dir, wrong_size).error(),
            "ggml-x.bin is " + std::to_string(dir_size) + " bytes, expected " + std::to_string(dir_size + 1));
  // With a matching size the check goes on to read, and only then does the folder give a read
  // error.
  const ModelCatalogEntry right_size{"ggml-x.bin", abc_sha256, dir_size};
  EXPECT_EQ(models::verify(dir, right_size).error(), "Cannot read " + dir.string() + ": Is a directory");
}

TEST_F(Models, VerifyComparesTheDigest) {
  const fs::path file = root_ / "ggml-x.bin";
  write_file(file, "abc");
  EXPECT_TRUE(models::verify(file, ModelCatalogEntry{"ggml-x.bin", abc_sha256, 3}).ok());

  // Same length as "abc", so the size check passes and only the digest can refuse it.
  write_file(file, "abd");
  EXPECT_EQ(models::verify(file, ModelCatalogEntry{"ggml-x.bin", abc_sha256, 3}).error(),
            "ggml-x.bin does not match its published SHA-256");

  // A catalogue file of the right length but other content is listed, yet refused here.
  const fs::path tiny = root_ / "data" / "models" / "ggml-tiny.en.bin";
  sparse(tiny, 77704715);
  EXPECT_EQ(get_available_models(fixed_app_paths(root_))->size(), 1u);
  EXPECT_EQ(models::verify(tiny, models::catalog[0]).error(), "ggml-tiny.en.bin does not match its published SHA-256");

  // A missing file is reported as unreadable and not as having the wrong size.
  EXPECT_EQ(models::verify(root_ / "absent.bin", models::catalog[0]).error(),
            "Cannot read " + (root_ / "absent.bin").string() + ": No such file or directory");
}

TEST_F(Models, VerifyModelRunsOnThePoolAndReportsTaskFailures) {
  const fs::path file = root_ / "ggml-x.bin";
  write_file(file, "abc");
  const ModelCatalogEntry entry{"ggml-x.bin", abc_sha256, 3};
  EXPECT_TRUE(verify_model(thread_per_task_pool(), file, entry).ok());

  // Destroys the task without running it. verify_model must notice this and return an error, since
  // waiting for the result would never end.
  const BlockingPool dropping = [](std::function<void()>) {};  // a pool shutting down
  auto dropped = verify_model(dropping, file, entry);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().rfind("Task error: ", 0), 0u) << dropped.error();
}

}  // namespace
}  // namespace songloft
