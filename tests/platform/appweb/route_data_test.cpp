// Route data under concurrent requests, in process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/in_process_host.h"

namespace zerira_test {
namespace {

// A module may set route data while other requests read it: the reads see whole tables.
TEST(RouteDataTest, SetWhileOthersReadIsSafe) {
  ASSERT_TRUE(inProcessHost());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 400; ++i) {
        appweb::host::ResponseOutput out =
            t % 2 ? serveInProcess("GET", "/t/info")
                  : serveInProcess("GET", "/t/setdata?name=" + std::to_string(t * 1000 + i));
        if (out.status != 200 || (t % 2 == 0 && out.body != "set"))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zerira_test
