#pragma once
// A small pool of worker threads for the asynchronous commands and other
// short background work. Blocking network work goes to its own pool so a
// long LAN call never starves the async tasks, and work that may run for
// hours (the update loop, an update attempt) has threads of its own, so it
// never holds a worker that a command needs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace pellor {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  void work(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> workers_;
};

class TaskRuntime {
 public:
  TaskRuntime();
  ~TaskRuntime();
  // Short tasks: command bodies and update attempts.
  void spawn(std::function<void()> task) { tasks_.post(std::move(task)); }
  // Work that blocks on the network (discovery, LAN calls).
  void spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }
  // Long work: a thread of its own, waited for when the runtime shuts down
  // (which stopping() tells it). Nothing runs once the shutdown has begun.
  void spawn_dedicated(std::function<void()> job);

  // Sleeps on a task's thread; answers false, early, when the runtime shuts down.
  template <typename Rep, typename Period>
  bool sleep_for(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(sleep_mu_);
    return !sleep_cv_.wait_for(lock, d, [this] { return stopping_; });
  }
  bool stopping() {
    std::lock_guard lock(sleep_mu_);
    return stopping_;
  }

 private:
  struct Dedicated {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex sleep_mu_;
  std::condition_variable sleep_cv_;
  bool stopping_ = false;
  std::mutex dedicated_mu_;
  std::list<Dedicated> dedicated_;
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace pellor
