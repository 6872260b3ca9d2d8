// A small HTTP server on the loopback for the native tests: canned raw answers per request target.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A whole 200 answer with `body`, announcing its length unless `length` is false.
std::string http_ok(const std::string& body, bool length = true);

// Answers each request by its target (path and query): the canned raw answer, or 404. Requests are
// recorded whole, header lines included.
class FakeHttp {
 public:
  struct Answer {
    std::string raw;  // sent whole, then the connection is closed; empty: the connection is dropped
    // Only this many bytes are sent, then the connection stays open for six seconds (or until the
    // server ends), so a client without a time-out is seen to wait that long rather than hang the tests.
    std::size_t stall_after = std::string::npos;
  };

  FakeHttp();
  ~FakeHttp();
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  std::string url(const std::string& target) const;
  void answer(const std::string& target, Answer a);
  void ok(const std::string& target, const std::string& body) { answer(target, {http_ok(body)}); }
  // Requests for `target` wait for their answer until release().
  void hold(const std::string& target);
  void release();
  // Whether a request for `target` came within ten seconds.
  bool wait_for_request(const std::string& target);
  std::vector<std::string> requests();

 private:
  void serve();
  void reply(int connection, const std::string& request);

  int fd_ = -1;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::optional<std::string> held_;
  std::vector<std::thread> stalls_;
  std::thread thread_;
};

}  // namespace test_support
