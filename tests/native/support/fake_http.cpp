/*
 * Accepts loopback connections on one thread and answers them one after another. serve() reads a
 * request's head and reply() records it, waits while its target is held, then sends the canned
 * bytes. `m_` guards the state shared with the test's thread, and `cv_` signals new requests,
 * releases and the stop alike, so each waiter checks its own condition again.
 */
#include "fake_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace test_support {

namespace {

// The target of a request's first line: "GET /a?b HTTP/1.1" gives "/a?b".
std::string target_of(const std::string& request) {
  std::string line = request.substr(0, request.find("\r\n"));
  std::size_t from = line.find(' ');
  if (from == std::string::npos) return {};
  // For "GET /a?b HTTP/1.1" this moves from 3 to 4, and the next space at 8 gives four characters.
  // Without a second space, substr takes the rest.
  ++from;
  return line.substr(from, line.find(' ', from) - from);
}

void send_all(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a client that has gone away into an error instead of a SIGPIPE that would
    // kill the test.
    ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string http_ok(const std::string& body, bool length) {
  return "HTTP/1.1 200 OK\r\n" + (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) +
         "Connection: close\r\n\r\n" + body;
}

FakeHttp::FakeHttp() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd_, 8), 0);
  // The port was left at 0, so the kernel chose a free one; getsockname reads it back.
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeHttp::~FakeHttp() {
  {
    std::lock_guard g(m_);
    stop_ = true;
    held_.reset();
  }
  cv_.notify_all();
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // This thread goes first because its reply() may still add to `stalls_`.
  thread_.join();
  for (auto& t : stalls_) t.join();
}

std::string FakeHttp::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void FakeHttp::answer(const std::string& target, Answer a) {
  std::lock_guard g(m_);
  answers_[target] = std::move(a);
}

void FakeHttp::hold(const std::string& target) {
  std::lock_guard g(m_);
  held_ = target;
}

void FakeHttp::release() {
  {
    std::lock_guard g(m_);
    held_.reset();
  }
  cv_.notify_all();
}

bool FakeHttp::wait_for_request(const std::string& target) {
  std::unique_lock g(m_);
  return cv_.wait_for(g, std::chrono::seconds(10), [&] {
    // Searches all recorded requests, so one that came before this call counts too.
    for (const auto& r : requests_)
      if (target_of(r) == target) return true;
    return false;
  });
}

std::vector<std::string> FakeHttp::requests() {
  std::lock_guard g(m_);
  return requests_;
}

void FakeHttp::serve() {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    reply(c, request);
  }
}

void FakeHttp::reply(int connection, const std::string& request) {
  const std::string target = target_of(request);
  Answer a;
  {
    std::unique_lock g(m_);
    requests_.push_back(request);
    cv_.notify_all();
    // Waits on the accepting thread, so later connections are not answered either until release().
    cv_.wait(g, [&] { return held_ != std::optional<std::string>(target) || stop_; });
    auto it = answers_.find(target);
    a = it != answers_.end() ? it->second : Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
  }
  send_all(connection, a.raw.substr(0, a.stall_after));
  if (a.stall_after == std::string::npos) {
    ::close(connection);
    return;
  }
  std::lock_guard g(m_);
  // Stalling on its own thread leaves serve() free to accept the next connection.
  stalls_.emplace_back([this, connection] {
    std::unique_lock g(m_);
    cv_.wait_for(g, std::chrono::seconds(6), [this] { return stop_; });
    ::close(connection);
  });
}

}  // namespace test_support
