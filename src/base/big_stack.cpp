// A plain pthread: std::thread cannot be given a stack size.
#include "base/big_stack.h"

#include <pthread.h>

namespace {

void* call_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

int run_with_big_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return error;
  error = pthread_attr_setstacksize(&attributes, big_stack_bytes);
  pthread_t thread;
  if (error == 0) {
    // The thread gets the address of the caller's `body`, not a copy; the join below keeps this
    // call, and so the reference, alive until the thread has finished with it.
    error =
        pthread_create(&thread, &attributes, call_body, const_cast<std::function<void()>*>(&body));
  }
  // Comes before the error check, so a failed create releases the attributes too.
  pthread_attr_destroy(&attributes);
  if (error != 0) return error;
  return pthread_join(thread, nullptr);
}
