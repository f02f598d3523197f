#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "http/loopback_server.h"

namespace tesk_privacy::http {
namespace {

using testing::LoopbackServer;
using testing::Reply;

TEST(HttpClient, PostsJsonWithHeaders) {
  LoopbackServer server([](const auto&) { return Reply::json(200, R"({"ok":true})"); });
  HttpResponse r = HttpClient().post_json(server.url(), {{"x-api-key", "k1"}}, R"({"text":"hai"})", 5);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/ner");
  EXPECT_EQ(requests[0].headers["x-api-key"], "k1");
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].body, R"({"text":"hai"})");
}

TEST(HttpClient, ClassifiesFailures) {
  LoopbackServer unauthorized([](const auto&) { return Reply::json(401, "{}"); });
  try {
    HttpClient().post_json(unauthorized.url(), {}, "{}", 5);
    FAIL();
  } catch (const HttpStatusError& e) {
    EXPECT_EQ(e.status(), 401);
  }
  LoopbackServer failing([](const auto&) { return Reply::json(503, "down"); });
  EXPECT_THROW(HttpClient().post_json(failing.url(), {}, "{}", 5), HttpStatusError);

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
  EXPECT_THROW(HttpClient().post_json(refused, {}, "{}", 5), ConnectionError);

  LoopbackServer silent([](const auto&) { return Reply::silence(); });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(HttpClient().post_json(silent.url(), {}, "{}", 1), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  LoopbackServer hangs_up([](const auto&) { return Reply::close(); });
  EXPECT_THROW(HttpClient().post_json(hangs_up.url(), {}, "{}", 5), RequestError);

  EXPECT_THROW(HttpClient().post_json("ftp://127.0.0.1/", {}, "{}", 5), RequestError);
  EXPECT_THROW(HttpClient().post_json(refused, {{"bad\nname", "v"}}, "{}", 5), RequestError);
}

TEST(HttpClient, TimeOutBoundsTheWholeRequest) {
  // A server that sends a byte now and then never trips a low-speed limit.
  LoopbackServer trickling([](const auto&) { return Reply::trickle(); });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(HttpClient().post_json(trickling.url(), {}, "{}", 1), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST(HttpClient, UserInformationIsNeverShown) {
  EXPECT_EQ(redact_user_info("http://user:secret@host:8080/ner?x=@"), "http://***@host:8080/ner?x=@");
  EXPECT_EQ(redact_user_info("https://host/a@b"), "https://host/a@b");
  EXPECT_EQ(redact_user_info("host:80"), "host:80");
  LoopbackServer unauthorized([](const auto&) { return Reply::json(401, "{}"); });
  std::string url = unauthorized.url();
  url.insert(url.find("://") + 3, "user:secret@");
  try {
    HttpClient().post_json(url, {}, "{}", 5);
    FAIL();
  } catch (const HttpStatusError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

TEST(HttpClient, RefusesOversizedAnswers) {
  LoopbackServer huge([](const auto&) { return Reply::json(200, std::string(200'000, 'x')); });
  EXPECT_THROW(HttpClient(100'000).post_json(huge.url(), {}, "{}", 5), RequestError);
  EXPECT_EQ(HttpClient(300'000).post_json(huge.url(), {}, "{}", 5).body.size(), 200'000u);
}

}  // namespace
}  // namespace tesk_privacy::http
