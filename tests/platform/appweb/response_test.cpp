// Responses built through the API, in process: what a handler's values can and cannot put in
// the response's header.
#include <gtest/gtest.h>

#include <string>

#include "platform/in_process_host.h"

namespace zerira_test {
namespace {

TEST(ResponseTest, ContentTypeWithLineBreaksIsRefused) {
  ASSERT_TRUE(inProcessHost());
  const struct {
    const char* value;
    const char* type;
  } cases[] = {
      {"text/html", "text/html"},
      {"text/html%0d%0aX-Injected:%201", "text/plain"},
      {"text/html%0aX-Injected:%201", "text/plain"},
      {"text/html%0dX-Injected:%201", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    appweb::host::ResponseOutput out =
        serveInProcess("GET", std::string("/t/ctype?value=") + c.value);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(responseHeader(out, "Content-Type"), c.type);
    EXPECT_EQ(out.body, "typed");
  }
}

}  // namespace
}  // namespace zerira_test
