// The updater's HTTP client against a loopback server: answers, announced lengths, refused schemes and
// redirects, and the time-outs that keep a stalled server from holding a check or a download.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "framework/updater_operations.h"
#include "support/fake_http.h"

namespace {

using test_support::FakeHttp;
using test_support::http_ok;

// What one request handed to its callbacks. An empty length means either that the callback never
// ran or that it ran without a known length, and lengths_told tells the two apart.
struct Got {
  framework::HttpResult result;
  std::optional<std::uint64_t> length;
  int lengths_told = 0;
  std::string body;
};

Got get(framework::HttpClient& http, const std::string& url,
        framework::HttpPurpose purpose = framework::HttpPurpose::Check) {
  Got got;
  got.result = http.get(
      url, purpose,
      [&](std::optional<std::uint64_t> length) {
        got.length = length;
        ++got.lengths_told;
        // Returning true lets the transfer go on.
        return true;
      },
      [&](std::string_view piece) {
        // The body may come in several pieces, so they are joined in the order they arrive.
        got.body.append(piece);
        return true;
      });
  return got;
}

TEST(UpdaterHttp, ReadsAnswersAndTheirAnnouncedLength) {
  FakeHttp server;
  const std::string big(200000, 'b');
  server.answer("/release", {http_ok(R"({"version":"0.9.9"})")});
  server.answer("/bundle", {http_ok(big)});
  // One chunk of three bytes, then the zero-length chunk that ends the body. Such an answer gives
  // no total, so the length callback gets an empty optional.
  server.answer("/chunked",
                {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n"});
  server.answer("/none", {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"});
  server.answer("/error", {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops"});
  auto http = framework::make_updater_http(true);

  Got release = get(*http, server.url("/release"));
  EXPECT_TRUE(release.result.ok);
  EXPECT_EQ(release.result.status, 200);
  EXPECT_EQ(release.body, R"({"version":"0.9.9"})");
  Got bundle = get(*http, server.url("/bundle"), framework::HttpPurpose::Download);
  EXPECT_EQ(bundle.body, big);
  EXPECT_EQ(bundle.length, std::optional<std::uint64_t>(big.size()));
  EXPECT_EQ(bundle.lengths_told, 1);
  Got chunked = get(*http, server.url("/chunked"), framework::HttpPurpose::Download);
  EXPECT_EQ(chunked.body, "abc");
  EXPECT_EQ(chunked.length, std::nullopt);
  // A 204 has no body, yet the exchange itself succeeded, so ok is true and the caller has to look
  // at the status.
  Got none = get(*http, server.url("/none"));
  EXPECT_TRUE(none.result.ok);
  EXPECT_EQ(none.result.status, 204);
  // An error page is not the answer.
  Got error = get(*http, server.url("/error"));
  // The status still reaches the caller, but the four bytes "oops" do not, and the length callback
  // is not run at all.
  EXPECT_EQ(error.result.status, 500);
  EXPECT_EQ(error.body, "");
  EXPECT_EQ(error.lengths_told, 0);
}

TEST(UpdaterHttp, GoesOnlyWhereTheUpdaterMay) {
  FakeHttp server;
  server.answer("/release", {http_ok("{}")});
  // The target is a path this server does answer, so an empty body shows that the redirect was not
  // followed, not that its target was missing.
  server.answer("/to-http", {"HTTP/1.1 302 Found\r\nLocation: " + server.url("/release") +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
  // Plain http is not even tried by a client of a build without test hooks.
  auto strict = framework::make_updater_http(false);
  Got refused = get(*strict, server.url("/release"));
  EXPECT_FALSE(refused.result.ok);
  EXPECT_EQ(refused.body, "");
  // A redirect never leads to plain http.
  auto loopback = framework::make_updater_http(true);
  // This client may ask the loopback server over plain http, so the first request goes out and it
  // is the redirect that is refused.
  Got redirected = get(*loopback, server.url("/to-http"));
  EXPECT_FALSE(redirected.result.ok);
  EXPECT_EQ(redirected.body, "");
}

TEST(UpdaterHttp, AStalledServerEndsTheTransferAsANetworkFailure) {
  FakeHttp server;
  const std::string body(100000, 'x');
  // The number after the answer is how much of it is sent before the server goes quiet, here
  // nothing at all.
  server.answer("/silent", {http_ok("{}"), 0});
  // Its headers, then nothing of the body.
  server.answer("/stalled", {http_ok(body), http_ok(body).find("\r\n\r\n") + 4});
  auto http = framework::make_updater_http(true, {.connect_seconds = 2, .check_seconds = 1, .stall_seconds = 1});
  for (auto [path, purpose] :
       {std::pair{"/silent", framework::HttpPurpose::Check}, std::pair{"/stalled", framework::HttpPurpose::Download}}) {
    // The steady clock does not jump when the system time is set, so the measured time can be
    // relied on.
    auto start = std::chrono::steady_clock::now();
    Got got = get(*http, server.url(path), purpose);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got.result.ok) << path;
    // A stall has to be reported as a network failure, not just as a result that is not ok.
    EXPECT_TRUE(got.result.network) << path;
    // The three limits add up to 4 seconds, so 5 leaves room for a slow machine and still catches
    // a transfer that hangs.
    EXPECT_LT(took, std::chrono::seconds(5)) << path;
  }
}

}  // namespace
