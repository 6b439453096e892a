/*
 * Runs context_thread_body on a joinable thread and carries its inputs and result across in one
 * shared struct; a failed thread start or a failed build becomes a line on err and an empty
 * return.
 */
#include "main/context_thread.h"

#include <pthread.h>

#include <cstring>

namespace pellor {
namespace {

struct ContextJob {
  BuiltInConfig config;
  AssetTable assets;
  std::optional<Result<AppContext>> result;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  job->result.emplace(context_thread_body(job->config, job->assets));
  return nullptr;
}

}  // namespace

std::optional<AppContext> build_context_on_thread(BuiltInConfig config, AssetTable assets, std::ostream& err) {
  // The thread works on this local through a pointer, so it must be joined before the function
  // returns.
  ContextJob job{std::move(config), assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error number instead of setting errno, so rc goes to strerror.
    err << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    err << "failed to create the application context: "
        << (job.result ? job.result->error() : std::string("the thread ended without a result")) << std::endl;
    return std::nullopt;
  }
  return std::move(*job.result).value();
}

}  // namespace pellor
