#pragma once
// A webhook receiver on 127.0.0.1 for tests: records every request and answers
// with the status the test sets (a redirect when it sets a location).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallowmere::test {

class HttpReceiver {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  HttpReceiver();
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& target = "/hook") const;

  // How the following requests are answered.
  void respond(int status, std::string location = {});
  // Holds each answer back this long (for time limits).
  void delay(std::chrono::milliseconds wait);

  std::vector<Request> requests() const;
  // Waits until `count` requests have arrived; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void serve();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Request> requests_;
  int status_ = 200;
  std::string location_;
  std::chrono::milliseconds delay_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tallowmere::test
