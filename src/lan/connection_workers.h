#pragma once
// The threads that serve the host's connections, one connection each at a
// time. A thread is made only when none is free and is kept for the next
// connection afterwards (making one costs about as much as answering a
// request); the gate bounds how many are ever busy at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pellor::lan {

class ConnectionWorkers : public std::enable_shared_from_this<ConnectionWorkers> {
 public:
  // Runs `job` on a free thread, or a new one; false when no thread can be
  // had (the job is then dropped).
  bool run(std::function<void()> job);
  // Free threads end now, busy ones after their job; no job starts later.
  void stop();

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t free_ = 0;
  bool stopping_ = false;
};

}  // namespace pellor::lan
