// The updater's HTTP client against a loopback server: answers, announced lengths, refused schemes and
// redirects, and the time-outs that keep a stalled server from holding a check or a download.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/updater_operations.h"

namespace {

// One raw answer per path; an answer is sent up to `stall_after` bytes, then the connection stays open
// for six seconds, so a client without a time-out is seen to wait that long rather than hang the tests.
class LoopbackServer {
 public:
  struct Answer {
    std::string raw;
    std::size_t stall_after = std::string::npos;
  };

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    {
      std::lock_guard g(m_);
      stop_ = true;
    }
    stopped_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : stalls_) t.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Answer a) {
    std::lock_guard g(m_);
    answers_[path] = std::move(a);
  }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      Answer a;
      {
        std::lock_guard g(m_);
        a = answers_.count(path) ? answers_[path] : Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
      }
      std::string raw = a.raw.substr(0, a.stall_after);
      ::send(c, raw.data(), raw.size(), MSG_NOSIGNAL);
      if (a.stall_after == std::string::npos) {
        ::close(c);
        continue;
      }
      std::lock_guard g(m_);
      stalls_.emplace_back([this, c] {
        std::unique_lock g(m_);
        stopped_.wait_for(g, std::chrono::seconds(6), [this] { return stop_.load(); });
        ::close(c);
      });
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable stopped_;
  std::map<std::string, Answer> answers_;
  std::vector<std::thread> stalls_;
  std::thread thread_;
};

std::string ok(const std::string& body, bool length = true) {
  return "HTTP/1.1 200 OK\r\n" + (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) +
         "Connection: close\r\n\r\n" + body;
}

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
        return true;
      },
      [&](std::string_view piece) {
        got.body.append(piece);
        return true;
      });
  return got;
}

TEST(UpdaterHttp, ReadsAnswersAndTheirAnnouncedLength) {
  LoopbackServer server;
  const std::string big(200000, 'b');
  server.set("/release", {ok(R"({"version":"0.9.9"})")});
  server.set("/bundle", {ok(big)});
  server.set("/chunked",
             {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n"});
  server.set("/none", {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"});
  server.set("/error", {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops"});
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
  Got none = get(*http, server.url("/none"));
  EXPECT_TRUE(none.result.ok);
  EXPECT_EQ(none.result.status, 204);
  // An error page is not the answer.
  Got error = get(*http, server.url("/error"));
  EXPECT_EQ(error.result.status, 500);
  EXPECT_EQ(error.body, "");
  EXPECT_EQ(error.lengths_told, 0);
}

TEST(UpdaterHttp, GoesOnlyWhereTheUpdaterMay) {
  LoopbackServer server;
  server.set("/release", {ok("{}")});
  server.set("/to-http", {"HTTP/1.1 302 Found\r\nLocation: " + server.url("/release") +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
  // Plain http is not even tried by a client of a build without test hooks.
  auto strict = framework::make_updater_http(false);
  Got refused = get(*strict, server.url("/release"));
  EXPECT_FALSE(refused.result.ok);
  EXPECT_EQ(refused.body, "");
  // A redirect never leads to plain http.
  auto loopback = framework::make_updater_http(true);
  Got redirected = get(*loopback, server.url("/to-http"));
  EXPECT_FALSE(redirected.result.ok);
  EXPECT_EQ(redirected.body, "");
}

TEST(UpdaterHttp, AStalledServerEndsTheTransferAsANetworkFailure) {
  LoopbackServer server;
  const std::string body(100000, 'x');
  server.set("/silent", {ok("{}"), 0});
  // Its headers, then nothing of the body.
  server.set("/stalled", {ok(body), ok(body).find("\r\n\r\n") + 4});
  auto http = framework::make_updater_http(true, {.connect_seconds = 2, .check_seconds = 1, .stall_seconds = 1});
  for (auto [path, purpose] :
       {std::pair{"/silent", framework::HttpPurpose::Check}, std::pair{"/stalled", framework::HttpPurpose::Download}}) {
    auto start = std::chrono::steady_clock::now();
    Got got = get(*http, server.url(path), purpose);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(got.result.ok) << path;
    EXPECT_TRUE(got.result.network) << path;
    EXPECT_LT(took, std::chrono::seconds(5)) << path;
  }
}

}  // namespace
