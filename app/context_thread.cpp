#include "app/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace mv {
namespace {

void* thread_main(void* arg) {
  // The thread names itself before the job runs, so the job already sees it.
  pthread_setname_np(pthread_self(), std::string(kContextThreadName).substr(0, 15).c_str());
  auto* job = static_cast<std::function<void()>*>(arg);
  (*job)();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_context_thread(std::function<void()> job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace mv
