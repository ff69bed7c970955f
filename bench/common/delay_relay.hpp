// A TCP relay on 127.0.0.1 that holds every piece of data it passes on for a
// fixed delay, in each direction: a stand-in for a network whose round trip is
// twice that delay. Bandwidth is not shaped: pieces read one after another
// travel one after another, each held for the delay alone, so a client that
// sends without waiting pays the round trip once.
//
// One thread accepts; each relayed connection has a reader and a writer thread
// per direction. Everything is closed and joined when the relay is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench_common {

class DelayRelay {
 public:
  using Clock = std::chrono::steady_clock;

  // Relays to `host`:`port` (an address or a name), holding data `delay` each way.
  DelayRelay(const std::string& host, uint16_t port, std::chrono::microseconds delay)
      : delay_(delay) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
      error_ = "cannot resolve " + host;
      return;
    }
    upstream_.assign(reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen);
    upstream_family_ = found->ai_family;
    freeaddrinfo(found);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof local;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&local), len) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      error_ = std::string("cannot listen: ") + std::strerror(errno);
      return;
    }
    port_ = ntohs(local.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~DelayRelay() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    // Shutting a listening socket down wakes its accept() on Linux.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& link : links_) link->stop();
    links_.clear();
    if (listener_ >= 0) ::close(listener_);
  }

  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The relay's own port on 127.0.0.1.
  uint16_t port() const { return port_; }

 private:
  // One direction of one connection: bytes read from `from` wait in `queue`
  // until their time, then go to `to`.
  struct Direction {
    struct Piece {
      Clock::time_point due;
      std::string bytes;  // empty: the end of the stream
    };
    int from = -1, to = -1;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Piece> queue;
    bool stop = false;
    std::thread reader, writer;

    void start(std::chrono::microseconds delay) {
      reader = std::thread([this, delay] {
        std::vector<char> buf(64 * 1024);
        for (;;) {
          const ssize_t n = ::read(from, buf.data(), buf.size());
          if (n < 0 && errno == EINTR) continue;
          Piece p{Clock::now() + delay, n > 0 ? std::string(buf.data(), size_t(n)) : ""};
          {
            std::lock_guard<std::mutex> lock(m);
            queue.push_back(std::move(p));
          }
          cv.notify_one();
          if (n <= 0) return;
        }
      });
      writer = std::thread([this] {
        for (;;) {
          Piece p;
          bool end = false;
          {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            if (stop) return;
            p = std::move(queue.front());
            queue.pop_front();
          }
          std::this_thread::sleep_until(p.due);
          // Every piece that is due by now goes out with it: on a busy machine
          // the relay must not add a wake-up per piece to the delay.
          {
            std::lock_guard<std::mutex> lock(m);
            const auto now = Clock::now();
            while (!p.bytes.empty() && !queue.empty() && queue.front().due <= now) {
              if (queue.front().bytes.empty()) end = true;
              p.bytes += queue.front().bytes;
              queue.pop_front();
              if (end) break;
            }
          }
          if (p.bytes.empty()) end = true;
          size_t sent = 0;
          while (sent < p.bytes.size()) {
            const ssize_t n =
                ::send(to, p.bytes.data() + sent, p.bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent += size_t(n);
          }
          if (end) {
            ::shutdown(to, SHUT_WR);
            return;
          }
        }
      });
    }
    void join() {
      {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
      }
      cv.notify_one();
      if (reader.joinable()) reader.join();
      if (writer.joinable()) writer.join();
    }
  };

  struct Link {
    int client = -1, server = -1;
    Direction up, down;  // client to server, server to client
    void stop() {
      // Wakes both readers (and any writer blocked in send).
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(server, SHUT_RDWR);
      up.join();
      down.join();
      ::close(client);
      ::close(server);
    }
  };

  static void no_delay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void accept_loop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;  // shut down
      }
      const int server = ::socket(upstream_family_, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(upstream_.data()),
                                  socklen_t(upstream_.size())) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        continue;
      }
      no_delay(client);
      no_delay(server);
      auto link = std::make_unique<Link>();
      link->client = client;
      link->server = server;
      link->up.from = client;
      link->up.to = server;
      link->down.from = server;
      link->down.to = client;
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        ::close(client);
        ::close(server);
        return;
      }
      link->up.start(delay_);
      link->down.start(delay_);
      links_.push_back(std::move(link));
    }
  }

  std::chrono::microseconds delay_;
  std::string upstream_;  // the server's sockaddr bytes
  int upstream_family_ = AF_INET;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::string error_;
  std::thread acceptor_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Link>> links_;
};

}  // namespace bench_common
