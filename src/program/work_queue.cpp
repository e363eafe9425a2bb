// Items start in order, by whichever worker is free, and the consumer takes
// them in order. No item starts while the budget is spent, unless nothing at
// all is in flight; a started item runs to the end, so the budget cannot
// deadlock. The consumer is woken for a few finished items at once, not for
// each, and takes all that are ready before it waits again.
#include "program/work_queue.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "base/big_stack.h"
#include "program/interruption.h"

namespace {

// Finished items in a row that wake a waiting consumer while workers still have work: a
// few wake-ups a run, each a context switch, rather than one every few files.
constexpr size_t consumer_batch = 256;

}  // namespace

unsigned available_cpus() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t WorkQueue::slot_count(unsigned workers, size_t items, WorkQueueLimits limits) {
  workers = static_cast<unsigned>(std::min<size_t>(workers, items));
  if (workers == 0) return 1;
  const size_t wanted = std::clamp(limits.items_per_worker * workers, limits.min_items,
                                   std::max(limits.min_items, limits.max_items));
  return std::max<size_t>(1, std::min(items, wanted));
}

WorkQueue::WorkQueue(std::vector<size_t> costs, unsigned workers, WorkQueueLimits limits,
                     Compute compute)
    : costs_(std::move(costs)),
      limits_(limits),
      compute_(std::move(compute)),
      slots_(slot_count(workers, costs_.size(), limits)) {
  workers = static_cast<unsigned>(std::min<size_t>(workers, costs_.size()));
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
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_available_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

size_t WorkQueue::bytes_in_flight() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

size_t WorkQueue::take() {
  std::unique_lock lock(mutex_);
  if (released_ < taken_) {
    Slot& finished = slot(released_++);
    bytes_ -= finished.held;
    finished = Slot{};
    if (room_for_a_batch()) wake_a_worker();
  }
  const size_t item = taken_;
  if (threads_.empty()) {
    compute_next(lock);
  } else {
    while (!slot(item).done) {
      consumer_waiting_ = true;
      item_done_.wait(lock);
      consumer_waiting_ = false;
    }
  }
  ++taken_;
  std::exception_ptr failure = slot(item).failure;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
  return item;
}

void* WorkQueue::run_worker(void* self) {
  // Its own name in ps, top and perf, apart from the thread that writes.
  pthread_setname_np(pthread_self(), "prune-worker");
  static_cast<WorkQueue*>(self)->work_loop();
  return nullptr;
}

void WorkQueue::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (can_start()) {
      compute_next(lock);
      if (consumer_waiting_ && consumer_should_wake()) item_done_.notify_one();
      continue;
    }
    ++idle_workers_;
    work_available_.wait(lock);
    --idle_workers_;
    // A spurious wake-up may take another's signal; at worst a later signal is sent again.
    if (signalled_workers_ > 0) --signalled_workers_;
  }
}

// Under the lock.
bool WorkQueue::can_start() const {
  const size_t item = next_start_;
  if (item >= costs_.size() || item >= released_ + slots_.size()) return false;
  return bytes_ == 0 || bytes_ + costs_[item] <= limits_.bytes;
}

// Under the lock, after the consumer freed a slot. A worker woken for each freed slot would
// compute one item and sleep again; it waits until a batch fits, unless the consumer is
// about to need what it would compute.
bool WorkQueue::room_for_a_batch() const {
  if (next_start_ <= taken_ + consumer_batch) return true;
  const bool slots_free = next_start_ + consumer_batch <= released_ + slots_.size();
  return slots_free && bytes_ <= limits_.bytes / 4 * 3;
}

// Under the lock.
void WorkQueue::wake_a_worker() {
  // A worker already signalled counts as awake: signalling it again costs a system call each
  // time a slot is freed before it gets the lock.
  if (idle_workers_ > signalled_workers_ && can_start()) {
    ++signalled_workers_;
    work_available_.notify_one();
  }
}

// Under the lock: the next item is done, and either a few after it are too or
// the workers can go no further until the consumer takes some.
bool WorkQueue::consumer_should_wake() const {
  if (!slot(taken_).done) return false;
  if (!can_start()) return true;
  const size_t end = std::min(next_start_, taken_ + consumer_batch);
  for (size_t item = taken_ + 1; item < end; ++item) {
    if (!slot(item).done) return false;
  }
  return end == taken_ + consumer_batch;
}

// Called and returns with `lock` held; computes without it.
void WorkQueue::compute_next(std::unique_lock<std::mutex>& lock) {
  const size_t item = next_start_++;
  const size_t cost = costs_[item];
  bytes_ += cost;
  slot(item) = Slot{};
  wake_a_worker();  // for the item after this one
  lock.unlock();
  Slot result;
  try {
    result.held = compute_(item);
  } catch (...) {
    result.failure = std::current_exception();
  }
  result.done = true;
  lock.lock();
  bytes_ = bytes_ - cost + result.held;
  slot(item) = std::move(result);
  wake_a_worker();
}
