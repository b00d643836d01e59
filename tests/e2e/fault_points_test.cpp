// A fault inside the running server, made at one of its fault points by a test build of the
// executable: HTTP mode recovers and serves the next call; stdio mode ends at once with the fault
// report, whatever its other thread is waiting for.
#include <gtest/gtest.h>

#include "e2e/http_server.h"

namespace tevra::test {
namespace {

const std::string k_quote = R"({"symbol":"005930"})";

class FaultPoints : public HttpModeTest {
 protected:
  std::map<std::string, std::string> fault_env(const std::string& point) {
    return env({{"TEVRA_TEST_FAULT_AT", point}});
  }
};

// A token fetch that ends in a fault still lands: the call it served fails, and the next call
// fetches a token and is answered instead of waiting forever for the first fetch.
TEST_F(FaultPoints, AFaultInTheTokenFetchLeavesNoCallWaiting) {
  HttpServer server(fault_env("token_fetch"), "k\ns\n", FAULT_POINTS_EXE);
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(server.post(tool_call_line(1, "get_quote", k_quote)).status, 500);
  const RawResponse next = server.post(tool_call_line(2, "get_quote", k_quote));
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find(R"(\"change\":)"), std::string::npos) << next.body;
  EXPECT_EQ(sandbox_.count(brokerage_path::token), 1);
  EXPECT_NE(server.stop().find("test fault at token_fetch"), std::string::npos);
}

// In stdio mode a fault ends the process with status 101 and the report on standard error,
// while the host keeps standard input open: on the worker running a call (the main thread waits
// for input) and on the main thread (the worker waits for the next call).
TEST_F(FaultPoints, AFaultInTheStdioServerEndsItAtOnce) {
  store_test_keys();
  for (const std::string point : {"token_fetch", "stdio_message"}) {
    SCOPED_TRACE(point);
    ProcessOptions options;
    options.args = {"--stdio"};
    options.env = fault_env(point);
    options.close_input = false;
    Child stdio(FAULT_POINTS_EXE, options);
    stdio.write(tool_call_line(1, "get_quote", k_quote));
    EXPECT_EQ(stdio.wait(std::chrono::seconds(30)), 101);
    const std::string errors = stdio.take_stderr();
    EXPECT_TRUE(errors.starts_with("panicked at ")) << errors;
    EXPECT_NE(errors.find("test fault at " + point), std::string::npos) << errors;
    EXPECT_NE(log_of(home_.path()).find("STDIO PANIC: panicked at "), std::string::npos);
  }
}

}  // namespace
}  // namespace tevra::test
