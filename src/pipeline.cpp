// Items start in submission order, by whichever thread is free; the consumer
// computes rather than waits, so two cores need one worker, and handing items
// between threads is rare. No item starts while the budget is spent, and a
// started item always runs to the end, so the budget cannot deadlock: at most
// one item per thread runs past it.
#include "pipeline.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "big_stack.h"
#include "interruption.h"

unsigned lookahead_worker_count() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    // A process pinned to fewer cores (taskset, a container's cpuset) gets fewer workers.
    cores = std::min(cores == 0 ? ~0u : cores, static_cast<unsigned>(CPU_COUNT(&allowed)));
  }
  return cores >= 2 ? 1 : 0;
}

Lookahead::Lookahead(unsigned workers, LookaheadLimits limits, Compute compute)
    : limits_(limits), compute_(std::move(compute)) {
  pthread_attr_t attributes;
  if (workers == 0 || pthread_attr_init(&attributes) != 0) return;
  // Workers only read: a termination signal must reach the thread that writes,
  // which holds it while it does. Workers inherit the mask held here.
  HeldTermination held_for_workers;
  // The parser recurses deeply; a worker needs the stack the main run has.
  if (pthread_attr_setstacksize(&attributes, big_stack_bytes) == 0) {
    for (unsigned i = 0; i < workers; ++i) {
      pthread_t thread;
      // A thread that cannot start leaves the work to those that did, or to take().
      if (pthread_create(&thread, &attributes, run_worker, this) != 0) break;
      threads_.push_back(thread);
    }
  }
  pthread_attr_destroy(&attributes);
  if (!threads_.empty()) window_ = std::max<size_t>(limits_.items, 1);
}

Lookahead::~Lookahead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_available_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

bool Lookahead::has_room() const {
  std::lock_guard lock(mutex_);
  return queue_.size() < window_;
}

size_t Lookahead::held_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_held_;
}

void Lookahead::submit(size_t item) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Entry{.item = item, .done = false, .bytes = 0, .failure = nullptr});
  wake_a_worker();
}

size_t Lookahead::take() {
  std::unique_lock lock(mutex_);
  while (!queue_.front().done) {
    // The oldest item is unstarted only when nothing is held, so this cannot stall.
    if (can_start()) {
      compute_next(lock);
      continue;
    }
    consumer_waiting_ = true;
    item_done_.wait(lock);
    consumer_waiting_ = false;
  }
  Entry oldest = std::move(queue_.front());
  queue_.pop_front();
  ++taken_;
  bytes_held_ -= oldest.bytes;
  wake_a_worker();
  lock.unlock();
  if (oldest.failure) std::rethrow_exception(oldest.failure);
  return oldest.item;
}

void* Lookahead::run_worker(void* self) {
  static_cast<Lookahead*>(self)->work_loop();
  return nullptr;
}

void Lookahead::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (can_start()) {
      compute_next(lock);
      continue;
    }
    ++idle_workers_;
    work_available_.wait(lock);
    --idle_workers_;
  }
}

// Under the lock.
bool Lookahead::can_start() const {
  return next_start_ < taken_ + queue_.size() && bytes_held_ < limits_.bytes;
}

// Under the lock. An idle worker is woken for a few items at once, not for
// each: when the cores are busy with other work, waking it item by item makes
// it and the consumer take turns on one core at a context switch per item.
// A few, whatever the window: a run shorter than the batch would get no help.
void Lookahead::wake_a_worker() {
  const size_t unstarted = taken_ + queue_.size() - next_start_;
  const size_t batch = std::clamp<size_t>(window_ / 4, 1, 8);
  if (idle_workers_ > 0 && can_start() && unstarted >= batch) {
    work_available_.notify_one();
  }
}

// Called and returns with `lock` held; computes without it.
void Lookahead::compute_next(std::unique_lock<std::mutex>& lock) {
  const size_t sequence = next_start_++;
  const size_t item = entry(sequence).item;
  wake_a_worker();  // for the item after this one
  lock.unlock();
  std::exception_ptr failure;
  size_t held = 0;
  try {
    held = compute_(item);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  bytes_held_ += held;
  Entry& finished = entry(sequence);
  finished.done = true;
  finished.bytes = held;
  finished.failure = std::move(failure);
  if (consumer_waiting_ && sequence == taken_) item_done_.notify_one();
}
