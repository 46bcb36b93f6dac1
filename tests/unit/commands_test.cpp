/*
 * Tests how model files are located on disk and how audio devices are listed. The path tests build
 * a small directory tree under a scratch root, point the app paths at it and compare the resolved
 * path or the exact error text. The device tests feed a fake source into the listing function, and
 * one asks the real system and accepts either a list or the enumeration error.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/build_info.h"

namespace fs = std::filesystem;

namespace songloft {
namespace {

// Gives each test its own directory tree and app paths that lie inside it, so no test sees the
// user's real models. The aliases ModelPath and SileroPath reuse it under their own suite names.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process id together keep parallel runs apart. The directory is cleared
    // first because a run that was cut short with the same name may have left files behind.
    root_ = fs::path(::testing::TempDir()) /
            (std::string("songloft_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    app_ = fixed_app_paths(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Must match where the resolver looks under the paths from fixed_app_paths(root_), or the files
  // placed here would not be found.
  fs::path models() const { return root_ / "data" / "models"; }

  // Creates missing parent directories too. The single byte written is enough because the
  // resolvers tested here go by name and presence, not by content.
  fs::path touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }

  fs::path root_;
  // A starting value only; SetUp replaces it once root_ is known.
  AppPaths app_ = fixed_app_paths("/nonexistent");
};

using ModelPath = ScratchDir;

WhisperConfigDto sized(const char* size) {
  WhisperConfigDto c;
  c.model_size = size;
  return c;
}

TEST_F(ModelPath, ExplicitPathWinsOrIsReportedMissing) {
  const fs::path own = touch(root_ / "elsewhere" / "my-model.bin");
  // A model of the default size is present as well, so the explicit path has to win over it rather
  // than be the only choice.
  touch(models() / "ggml-small.bin");
  WhisperConfigDto c;
  c.model_path = own.string();
  auto found = resolve_model_path(app_, c);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, own);

  // A configured path that is missing is an error, not a reason to fall back: ggml-small.bin is
  // still there and is not used.
  c.model_path = (root_ / "nope.bin").string();
  auto missing = resolve_model_path(app_, c);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Provided model path does not exist: " + (root_ / "nope.bin").string());
}

TEST_F(ModelPath, FallsBackBetweenEnglishOnlyAndMultilingualNames) {
  struct Case {
    const char* size;
    const char* present;
  };
  // The first two cases find the other variant of the name, in both directions; the last two find
  // the exact name.
  for (const Case& c : {Case{"base.en", "ggml-base.bin"}, Case{"base", "ggml-base.en.bin"},
                        Case{"tiny.en", "ggml-tiny.en.bin"}, Case{"small", "ggml-small.bin"}}) {
    SCOPED_TRACE(c.size);
    // Without this, ggml-base.bin from the first round would still be there in the second and
    // match "base" exactly, hiding the fallback to ggml-base.en.bin.
    fs::remove_all(models());
    const fs::path file = touch(models() / c.present);
    auto found = resolve_model_path(app_, sized(c.size));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, file);
  }
}

TEST_F(ModelPath, ExactNameIsPreferredOverTheAlternative) {
  touch(models() / "ggml-base.bin");
  const fs::path exact = touch(models() / "ggml-base.en.bin");
  auto found = resolve_model_path(app_, sized("base.en"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, exact);
}

TEST_F(ModelPath, DefaultSizeIsSmall) {
  const fs::path small = touch(models() / "ggml-small.bin");
  // A second model that would be a wrong answer, so the test fails if the resolver just takes
  // whatever it finds.
  touch(models() / "ggml-tiny.bin");
  auto found = resolve_model_path(app_, WhisperConfigDto{});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, small);
}

TEST_F(ModelPath, MissingModelListsWhatIsThere) {
  // The default size looks for ggml-small.bin and ggml-small.en.bin, so this file is listed as
  // available but not chosen.
  touch(models() / "ggml-tiny.en.bin");
  touch(models() / "ggml-base.bin.part");  // a download in progress is not a model
  touch(models() / "notes.txt");
  auto r = resolve_model_path(app_, WhisperConfigDto{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Model file not found: " + (models() / "ggml-small.bin").string() + " (also tried " +
                           (models() / "ggml-small.en.bin").string() +
                           "). Available models: ggml-tiny.en.bin. Please download the correct model via "
                           "Settings \u2192 Recording & Audio.");

  touch(models() / "ggml-medium.bin");
  r = resolve_model_path(app_, WhisperConfigDto{});
  ASSERT_FALSE(r.ok());
  // Both names, in the order the directory lists them.
  std::vector<std::string> listed;
  // The order of directory iteration is unspecified, so the expected list is read from the same
  // directory instead of being written out.
  for (const auto& e : fs::directory_iterator(models())) {
    const auto n = e.path().filename().string();
    if (n.starts_with("ggml-") && n.ends_with(".bin")) listed.push_back(n);
  }
  // Guards the two index accesses below, and confirms that the .part file and notes.txt were left
  // out.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(r.error().find("Available models: " + listed[0] + ", " + listed[1] + ". Please"), std::string::npos)
      << r.error();
}

TEST_F(ModelPath, EmptyOrMissingDirectoryHasNoModels) {
  // The same text is expected for a directory that does not exist and for one that holds no model
  // files.
  const std::string expected = "No whisper models found in " + models().string() +
                               ". Please download a model via Settings \u2192 Recording & Audio.";
  auto missing_dir = resolve_model_path(app_, sized("base"));
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error(), expected);
  EXPECT_FALSE(fs::exists(models())) << "resolving must not create the models directory";

  fs::create_directories(models());
  touch(models() / "notes.txt");
  auto empty_dir = resolve_model_path(app_, sized("base"));
  ASSERT_FALSE(empty_dir.ok());
  EXPECT_EQ(empty_dir.error(), expected);
}

TEST_F(ModelPath, UnknownDataDirectoryIsReported) {
  // The data path is itself a result, so it can carry an error; its text is passed on after the
  // resolver's own prefix.
  app_.data = err("neither $XDG_DATA_HOME nor $HOME is set");
  auto r = resolve_model_path(app_, WhisperConfigDto{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot resolve app data dir: neither $XDG_DATA_HOME nor $HOME is set");
}

using SileroPath = ScratchDir;

// Files appear from the lowest priority to the highest, so each new one must displace the answer
// before it: installed, then user, then configured.
TEST_F(SileroPath, CandidatesAreTriedInOrder) {
  const fs::path configured = root_ / "vad" / "mine.bin";
  const fs::path user = models() / "ggml-silero-v5.1.2.bin";
  const fs::path installed = root_ / "resources" / "models" / "ggml-silero-v5.1.2.bin";
  WhisperConfigDto c;
  c.silero_model_path = configured.string();

  // Unlike the whisper model path, a configured Silero path that does not exist gives no error;
  // with no other candidate the answer is simply empty.
  EXPECT_EQ(resolve_silero_model_path(app_, c), std::nullopt);
  touch(installed);
  EXPECT_EQ(resolve_silero_model_path(app_, c), installed);
  touch(user);
  EXPECT_EQ(resolve_silero_model_path(app_, c), user);
  touch(configured);
  EXPECT_EQ(resolve_silero_model_path(app_, c), configured);

  // Without a data directory the installed copy is still found.
  fs::remove(configured);
  // The user copy is still on disk, but it can no longer be located without the data directory.
  // The installed copy lies under resources and does not depend on it.
  app_.data = err("no home");
  EXPECT_EQ(resolve_silero_model_path(app_, c), installed);
}

TEST(FirstExisting, ReturnsTheFirstPresentCandidate) {
  const fs::path here = fs::path(::testing::TempDir());
  EXPECT_EQ(first_existing({}), std::nullopt);
  // Both the temporary directory and "/" exist, so only the order of the candidates decides.
  // Directories count as present too.
  EXPECT_EQ(first_existing({"/definitely/not/here", here, "/"}), here);
}

TEST(ClientPlatform, IsOsDashArch) {
  EXPECT_EQ(client_platform(), std::string(build::os) + "-" + build::arch);
#if defined(__x86_64__)
  EXPECT_EQ(client_platform(), "linux-x86_64");
#endif
}

// Returns whatever the test has put into its two public fields. An empty entry in names stands for
// a device whose name could not be read, and names as a whole can hold an error instead of a list.
class FakeDevices final : public AudioDeviceSource {
 public:
  std::optional<std::string> default_name;
  Result<std::vector<std::optional<std::string>>> names = std::vector<std::optional<std::string>>{};

  std::optional<std::string> default_input_name() override { return default_name; }
  Result<std::vector<std::optional<std::string>>> input_device_names() override { return names; }
};

::testing::AssertionResult is(const AudioDeviceInfo& d, const std::string& name, bool is_default) {
  // The id and the display name are expected to be the same text, so one argument covers both.
  if (d.id == name && d.name == name && d.is_default == is_default) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got {" << d.id << ", " << d.name << ", " << d.is_default << "}";
}

TEST(ListAudioDevices, MarksTheDefaultAndNamesUnreadableDevices) {
  FakeDevices fake;
  fake.default_name = "default";
  fake.names = std::vector<std::optional<std::string>>{"default", std::nullopt, "hw:CARD=USB,DEV=0"};
  auto devices = list_audio_devices(fake);
  ASSERT_TRUE(devices.ok());
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_TRUE(is((*devices)[0], "default", true));
  EXPECT_TRUE(is((*devices)[1], "Unknown Device", false));
  EXPECT_TRUE(is((*devices)[2], "hw:CARD=USB,DEV=0", false));

  // An unreadable device is the default only when the default's name is
  // that same text.
  fake.default_name = "Unknown Device";
  devices = list_audio_devices(fake);
  ASSERT_TRUE(devices.ok());
  EXPECT_TRUE(is((*devices)[0], "default", false));
  EXPECT_TRUE(is((*devices)[1], "Unknown Device", true));

  // With no default at all, no device may be marked. That includes the unreadable one, whose
  // missing name must not count as equal to the missing default.
  fake.default_name.reset();
  devices = list_audio_devices(fake);
  ASSERT_TRUE(devices.ok());
  for (const auto& d : *devices) EXPECT_FALSE(d.is_default) << d.name;
}

TEST(ListAudioDevices, EnumerationFailureIsReported) {
  FakeDevices fake;
  fake.default_name = "default";
  fake.names = err("No such device");
  auto devices = list_audio_devices(fake);
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error(), "Failed to enumerate audio devices: No such device");
}

TEST(ListAudioDevices, RealAlsaAnswers) {
  // This machine may have no sound card; the call must still come back with
  // a list or the enumeration error.
  auto devices = list_audio_devices();
  if (!devices.ok()) {
    EXPECT_TRUE(devices.error().starts_with("Failed to enumerate audio devices: ")) << devices.error();
    return;
  }
  int defaults = 0;
  for (const auto& d : *devices) {
    EXPECT_EQ(d.id, d.name);
    EXPECT_FALSE(d.name.empty());
    // Adds 0 or 1 per device, so the sum is the number of devices marked as default. It may stay 0
    // when the system names no default.
    defaults += d.is_default;
  }
  EXPECT_LE(defaults, 1);
}

}  // namespace
}  // namespace songloft
