/*
 * Checks that PoisonMutex refuses every later lock once a holder has thrown, and that the host
 * configuration builds its content security policy and accepts only loopback http origins. The
 * release policy is compared as a whole, the development one only by the fragments that set it
 * apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "app/host_config.h"
#include "platform/poison_mutex.h"

namespace {

TEST(PoisonMutex, AHolderThatThrowsPoisonsItForGood) {
  songloft::PoisonMutex<int> m(1);
  {
    // The inner block drops this guard before the worker thread starts; if it were still held, the
    // worker would wait for the lock while join() waits for the worker.
    auto g = m.lock();
    ASSERT_TRUE(g);
    **g = 2;
  }
  // The exception is caught inside the thread function because one that escapes it ends the
  // process. Unwinding destroys the guard first, and that is what poisons the mutex.
  std::thread([&] {
    try {
      auto g = m.lock();
      **g = 3;
      throw std::runtime_error("failed half-way");
    } catch (const std::exception&) {
    }
  }).join();
  // The second pass shows that a refused lock does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    auto g = m.lock();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "State mutex poisoned");
  }
}

TEST(PoisonMutex, ExceptionsOutsideTheLockDoNotPoison) {
  songloft::PoisonMutex<int> m;
  try {
    auto g = m.lock();
    ASSERT_TRUE(g);
  } catch (...) {
  }
  try {
    throw std::runtime_error("unrelated");
  } catch (const std::exception&) {
    auto g = m.lock();  // taken while an exception is being handled, released normally
    EXPECT_TRUE(g);
  }
  EXPECT_TRUE(m.lock());
}

TEST(HostConfig, ContentSecurityPolicies) {
  EXPECT_EQ(songloft::content_security_policy(songloft::BuildKind::Release),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; "
            "connect-src 'self' https: http://127.0.0.1:3000; worker-src 'self' blob:; object-src 'none'; "
            "base-uri 'self'; frame-ancestors 'none'; form-action 'self'");
  auto dev = songloft::content_security_policy(songloft::BuildKind::Development);
  EXPECT_NE(dev.find("script-src 'self' 'wasm-unsafe-eval' 'unsafe-inline' 'unsafe-eval';"), std::string::npos);
  EXPECT_NE(dev.find("http://127.0.0.1:5173 ws://127.0.0.1:5173"), std::string::npos);
  // The semicolons on both sides pin the entire directive: the given origin replaces the default
  // port 3000 and is not added beside it.
  EXPECT_NE(songloft::content_security_policy(songloft::BuildKind::Release, "http://127.0.0.1:41234")
                .find("; connect-src 'self' https: http://127.0.0.1:41234; "),
            std::string::npos);
}

TEST(HostConfig, OnlyALoopbackHttpOriginCanStandInForTheService) {
  for (const char* good : {"http://127.0.0.1:41234", "http://localhost:3001", "http://127.0.0.1:65535"}) {
    auto origin = songloft::loopback_service_origin(good);
    ASSERT_TRUE(origin) << good;
    EXPECT_EQ(*origin, good);
  }
  // Port 65536 is one past the largest, and the last entry holds the loopback address only as the
  // start of a longer host name.
  for (const char* bad : {"https://127.0.0.1:4000", "http://127.0.0.1", "http://127.0.0.1:", "http://127.0.0.1:4000/",
                          "http://127.0.0.1:65536", "http://127.0.0.1:0", "http://example.test:80",
                          "http://127.0.0.1:80\"-alert(1)-\"", "http://127.0.0.1.example.test:80"}) {
    auto origin = songloft::loopback_service_origin(bad);
    ASSERT_FALSE(origin) << bad;
    EXPECT_EQ(origin.error(), std::string("SONGLOFT_TEST_SERVICE_ORIGIN must be http://127.0.0.1:{port} or "
                                          "http://localhost:{port}, not '") + bad + "'");
  }
}

}  // namespace
