/*
 * Queues jobs under one mutex for detached threads that wait for more work after each job.
 */
#include "lan/connection_workers.h"

#include <system_error>
#include <thread>

namespace pellor::lan {

bool ConnectionWorkers::run(std::function<void()> job) {
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // A notified thread stays in free_ until it wakes, so the queue length matters: one free thread
  // and two queued jobs need a new thread.
  if (free_ >= jobs_.size()) {
    cv_.notify_one();
    return true;
  }
  try {
    // The captured pointer keeps this object alive for the detached thread.
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  } catch (const std::system_error&) {
    // The lock is still held, so the last job is this one.
    jobs_.pop_back();
    return false;
  }
  return true;
}

void ConnectionWorkers::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
}

void ConnectionWorkers::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++free_;
    cv_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    --free_;
    if (jobs_.empty()) return;  // stopping
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held (its connection) goes before the wait
    lock.lock();
  }
}

}  // namespace pellor::lan
