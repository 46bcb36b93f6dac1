/*
 * Tests how command arguments are read from JSON, how the router hands a named command its
 * arguments and passes the result to a reply callback, and how the thread pool behaves when its
 * threads are blocked. Argument errors and thrown exceptions both end as plain texts naming the
 * command. The pool tests hold tasks on a future that the test controls, so blocking does not
 * depend on timing.
 */
#include "shell/command_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

namespace {

using shell::Args;
using shell::Json;

TEST(Args, RequiredAndOptionalGiveOneClearText) {
  Json obj = {{"name", "song.txt"}, {"count", 3}, {"flag", true}, {"neg", -1}, {"nothing", nullptr},
              {"exts", Json::array({"txt", "md"})}, {"bytes", Json::array({0, 255})},
              {"badBytes", Json::array({256})}};
  Args args("export_text_file", obj);

  EXPECT_EQ(*args.required<std::string>("name"), "song.txt");
  EXPECT_EQ(*args.required<std::uint32_t>("count"), 3u);
  EXPECT_TRUE(*args.required<bool>("flag"));
  EXPECT_EQ(args.required<std::vector<std::string>>("exts")->size(), 2u);
  EXPECT_EQ(args.required<std::vector<std::uint8_t>>("bytes")->at(1), 255);

  EXPECT_EQ(args.required<std::string>("missing").error(),
            "Invalid arguments for export_text_file: `missing` is missing");
  // A JSON null counts as absent, so a required null gives the same text as a key that is not
  // there.
  EXPECT_EQ(args.required<std::string>("nothing").error(),
            "Invalid arguments for export_text_file: `nothing` is missing");
  EXPECT_EQ(args.required<std::string>("count").error(),
            "Invalid arguments for export_text_file: `count` must be a string");
  EXPECT_EQ(args.required<std::uint32_t>("neg").error(),
            "Invalid arguments for export_text_file: `neg` must be an unsigned 32-bit integer");
  EXPECT_EQ(args.required<std::vector<std::uint8_t>>("badBytes").error(),
            "Invalid arguments for export_text_file: `badBytes` must be an array of byte values");

  // For an optional argument absence is a success holding an empty optional, while a present value
  // of the wrong type is still an error; hence the two levels checked here.
  auto absent = args.optional<std::string>("nothing");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(args.optional<std::string>("count"));
}

TEST(Router, UnknownNamesAreLeftToTheCaller) {
  shell::CommandRouter router;
  shell::Runtime runtime(1);
  bool replied = false;
  // An unknown name is reported only by the false return; the callback must stay uncalled, so a
  // caller can answer itself without a second reply.
  EXPECT_FALSE(router.dispatch("nope", Json::object(), runtime, [&](auto) { replied = true; }));
  EXPECT_FALSE(replied);
}

TEST(Router, SyncCommandsAnswerAtOnceAndExceptionsBecomeTexts) {
  shell::CommandRouter router;
  shell::Runtime runtime(1);
  router.add("ok", shell::CommandRouter::Mode::Sync, [](const Args&) -> songloft::Result<Json> { return Json("yes"); });
  router.add("throws", shell::CommandRouter::Mode::Sync,
             [](const Args&) -> songloft::Result<Json> { throw std::runtime_error("boom"); });

  std::optional<songloft::Result<Json>> got;
  ASSERT_TRUE(router.dispatch("ok", Json::object(), runtime, [&](auto r) { got = std::move(r); }));
  // Nothing waits between dispatch and this check: a Sync command must have called the reply
  // before dispatch returned.
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ(got->value(), "yes");

  got.reset();
  ASSERT_TRUE(router.dispatch("throws", Json::object(), runtime, [&](auto r) { got = std::move(r); }));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error(), "throws: boom");
}

}  // namespace

namespace {

TEST(ThreadPool, RunsEveryTaskAndGrowsWhenAllAreBusy) {
  std::atomic<int> done{0};
  std::promise<void> release;
  auto gate = release.get_future().share();
  {
    shell::ThreadPool pool("test", 0);
    // Two tasks that block until released: a third must still run, on a new thread.
    for (int i = 0; i < 2; ++i) pool.post([gate, &done] { gate.wait(); ++done; });
    std::promise<void> third;
    pool.post([&third] { third.set_value(); });
    ASSERT_EQ(third.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    release.set_value();
  }
  // Leaving the scope destroyed the pool, and its destructor must have let both released tasks
  // finish, or the count would fall short of 2.
  EXPECT_EQ(done.load(), 2);
}

TEST(ThreadPool, DestructionDoesNotHangOnAStuckTask) {
  auto never = std::make_shared<std::promise<void>>();
  auto start = std::chrono::steady_clock::now();
  {
    shell::ThreadPool pool("stuck", 1);
    pool.post([f = never->get_future().share()] { f.wait(); });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  never->set_value();  // let the abandoned thread finish
}

}  // namespace
