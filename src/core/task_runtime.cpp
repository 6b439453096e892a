#include "core/task_runtime.h"

namespace pellor {

ThreadPool::ThreadPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i)
    workers_.emplace_back([this](std::stop_token st) { work(st); });
}

ThreadPool::~ThreadPool() {
  for (auto& w : workers_) w.request_stop();
  cv_.notify_all();
  // jthread joins on destruction
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPool::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

TaskRuntime::TaskRuntime() : tasks_(4), blocking_(8) {}

void TaskRuntime::spawn_dedicated(std::function<void()> job) {
  if (stopping()) return;
  std::lock_guard lock(dedicated_mu_);
  // Threads that have finished are joined here, so they do not pile up.
  dedicated_.remove_if([](const Dedicated& d) { return d.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  dedicated_.push_back({std::jthread([job = std::move(job), done] {
                          job();
                          done->store(true);
                        }),
                        done});
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(sleep_mu_);
    stopping_ = true;
  }
  sleep_cv_.notify_all();
  // A thread being joined may have started another just before the
  // shutdown began; go round until none is left.
  for (;;) {
    std::list<Dedicated> left;
    {
      std::lock_guard lock(dedicated_mu_);
      left.swap(dedicated_);
    }
    if (left.empty()) break;
    left.clear();  // joins
  }
}

}  // namespace pellor
