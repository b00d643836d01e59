/*
 * Runs HttpClient against a local FakeServer that records each request with its connection and
 * whether that connection was reused. The tests cover pooling, header passing, body-size and time
 * limits, and the not_sent flag on failures. Misbehaviour settings make the server stall, close,
 * reset or send an endless body. HeldPort and FullListener give addresses where connecting is
 * refused or times out. The last test pins how seconds_text and size_text write limits for
 * messages.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/held_port.h"

namespace tevra {
namespace {

using std::chrono::milliseconds;
using test::CannedReply;
using test::FakeServer;
using test::Misbehaviour;
using test::SeenRequest;

// Every test sends through here, so requests differ only in URL and in whether they may share a
// connection.
HttpRequest post(const std::string& url, bool single_use = false) {
  HttpRequest request;
  request.url = url;
  request.body = "{}";
  request.single_use_connection = single_use;
  return request;
}

TEST(HttpClient, ReadsShareConnectionsAndSingleUseRequestsGetNewOnes) {
  FakeServer server([](const SeenRequest&) { return CannedReply{200, "{}"}; });
  HttpClient http;
  // Two shared, two single-use, then shared again: the last lands on the first connection, so
  // single-use requests neither take nor close the pooled one.
  const bool single_use[] = {false, false, true, true, false};
  for (const bool single : single_use) ASSERT_TRUE(http.send(post(server.url() + "/p", single)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_TRUE(requests[1].reused);
  for (const size_t i : {2u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(requests[i].reused);
    // A single-use request's connection is seen by no other request, not even the other single-use
    // one.
    for (size_t j = 0; j < requests.size(); ++j) {
      if (j != i) {
        EXPECT_NE(requests[i].connection, requests[j].connection);
      }
    }
  }
  EXPECT_EQ(requests[4].connection, requests[0].connection);  // the pool's connection lives on
}

TEST(HttpClient, HeadersGoInOrderAndEmptyValuesAreKept) {
  FakeServer server([](const SeenRequest&) { return CannedReply{200, "{}"}; });
  HttpClient http;
  HttpRequest request = post(server.url() + "/p");
  request.headers = {{"cont_yn", "Y"}, {"cont_key", ""}, {"x-last", "1"}};
  ASSERT_TRUE(http.send(request));
  const SeenRequest seen = server.requests().at(0);
  std::vector<std::pair<std::string, std::string>> ours;
  // The client adds headers of its own, so only the test's are kept; their order and the empty
  // cont_key must come through.
  for (const auto& header : seen.headers) {
    if (header.first.starts_with("cont_") || header.first.starts_with("x-")) ours.push_back(header);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cont_yn", "Y"}, {"cont_key", ""}, {"x-last", "1"}};
  EXPECT_EQ(ours, expected);
}

TEST(HttpClient, LimitsEndEveryWaitAndSayWhetherTheRequestLeft) {
  struct Case {
    int line;
    CannedReply reply;
    bool ok;
    std::string_view description;  // empty: libcurl's own words
  };
  // Exactly 64 KiB passes and one byte more fails, so the body limit is inclusive.
  const std::string at_limit(64 * 1024, 'x');
  const Case cases[] = {
      {__LINE__, {200, at_limit}, true, ""},
      {__LINE__,
       {200, at_limit + "x"},
       false,
       "응답이 너무 큽니다: 64 KiB를 넘어 받기를 중단했습니다"},
      {__LINE__,
       {.misbehaviour = Misbehaviour::EndlessBody},
       false,
       "응답이 너무 큽니다: 64 KiB를 넘어 받기를 중단했습니다"},
      {__LINE__,
       {.misbehaviour = Misbehaviour::Stall},
       false,
       "응답 시간 초과: 0.5초 안에 서버의 응답을 다 받지 못했습니다"},
      {__LINE__, {.misbehaviour = Misbehaviour::Close}, false, "Empty reply from server"},
      {__LINE__, {.misbehaviour = Misbehaviour::ResetMidBody}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeServer server([&](const SeenRequest&) { return c.reply; });
    // The 500 ms overall limit is what the stall row reads as 0.5초.
    HttpClient http({.overall_limit = milliseconds(500), .max_body_bytes = 64 * 1024});
    const auto response = http.send(post(server.url() + "/p", true));
    // Each row reaches the server exactly once, so no failure is retried.
    EXPECT_EQ(server.count("/p"), 1u);
    if (c.ok) {
      ASSERT_TRUE(response) << response.error().description;
      EXPECT_EQ(response->body.size(), c.reply.body.size());
      continue;
    }
    ASSERT_FALSE(response);
    // These failures all come after the request reached the server, so none may say it was not
    // sent.
    EXPECT_FALSE(response.error().not_sent);
    if (!c.description.empty()) {
      EXPECT_EQ(response.error().description, c.description);
    }
    EXPECT_FALSE(response.error().description.empty());
  }
}

TEST(HttpClient, ARequestThatCouldNotConnectProvablyNeverLeft) {
  test::HeldPort refused;
  test::FullListener full;
  // The 300 ms connect limit appears as 0.3초 in the timeout text.
  HttpClient http({.connect_limit = milliseconds(300)});
  const auto refused_response = http.send(post(refused.url() + "/p", true));
  ASSERT_FALSE(refused_response);
  // A refused connection, like the unanswered one below, marks the request as never having left.
  EXPECT_TRUE(refused_response.error().not_sent);

  const auto unanswered = http.send(post(full.url() + "/p", true));
  ASSERT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.error().not_sent);
  EXPECT_EQ(unanswered.error().description,
            "연결 시간 초과: 0.3초 안에 서버에 연결하지 못했습니다");
}

TEST(HttpClient, LimitsAsPeopleReadThem) {
  // Trailing zeros are dropped, so 30000 ms is whole seconds while 250 ms keeps two decimals.
  EXPECT_EQ(seconds_text(milliseconds(30000)), "30초");
  EXPECT_EQ(seconds_text(milliseconds(250)), "0.25초");
  EXPECT_EQ(seconds_text(milliseconds(1500)), "1.5초");
  EXPECT_EQ(size_text(64 * 1024 * 1024), "64 MiB");
  // 1000 bytes is under one KiB, so it stays in bytes.
  EXPECT_EQ(size_text(64 * 1024), "64 KiB");
  EXPECT_EQ(size_text(1000), "1000 바이트");
}

}  // namespace
}  // namespace tevra
