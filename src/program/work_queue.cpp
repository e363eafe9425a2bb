// Items start in order, by whichever worker is free, a batch of consecutive items at a
// time, and the consumer takes them in order. No batch starts while the budget is spent,
// unless nothing at all is in flight; a started batch runs to the end, so the budget cannot
// deadlock. A worker takes the lock once a batch, to close the last and take the next; it
// marks each item done as it finishes, so an awake consumer goes on without waiting, and
// wakes the consumer only when it sleeps on an item of the batch just finished: a wake-up a
// batch at most, none while the consumer keeps up.
#include "program/work_queue.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "base/big_stack.h"
#include "program/interruption.h"

namespace {

// Items the consumer releases at once, unless a worker waits for them or they hold memory:
// the lock once for these many items, not once each.
constexpr size_t release_batch = 32;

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
    : WorkQueue(std::move(costs), workers, limits,
                [compute = std::move(compute)](size_t item, unsigned) { return compute(item); }) {}

WorkQueue::WorkQueue(std::vector<size_t> costs, unsigned workers, WorkQueueLimits limits,
                     ComputeOn compute)
    : WorkQueue(known_costs(std::move(costs)), workers, limits, std::move(compute)) {}

WorkQueue::WorkQueue(std::pair<size_t, Prepare> known, unsigned workers, WorkQueueLimits limits,
                     ComputeOn compute)
    : WorkQueue(known.first, workers, limits, std::move(known.second), std::move(compute)) {}

std::pair<size_t, WorkQueue::Prepare> WorkQueue::known_costs(std::vector<size_t> costs) {
  const size_t count = costs.size();
  return {count, [costs = std::move(costs)](size_t begin, size_t end, unsigned, size_t* out) {
            std::copy(costs.begin() + static_cast<std::ptrdiff_t>(begin),
                      costs.begin() + static_cast<std::ptrdiff_t>(end), out);
          }};
}

WorkQueue::WorkQueue(size_t count, unsigned workers, WorkQueueLimits limits, Prepare prepare,
                     ComputeOn compute)
    : costs_(count),
      limits_(limits),
      prepare_(std::move(prepare)),
      compute_(std::move(compute)),
      slot_total_(slot_count(workers, count, limits)),
      slots_(std::make_unique<Slot[]>(slot_total_)) {
  limits_.prepare_items = std::max<size_t>(1, limits_.prepare_items);
  parts_prepared_.resize((count + limits_.prepare_items - 1) / limits_.prepare_items);
  workers = static_cast<unsigned>(std::min<size_t>(workers, costs_.size()));
  planned_workers_ = std::max(1u, workers);
  if (workers > 0) limits_.bytes += limits_.bytes_per_worker * workers;
  // Half the budget shared among the workers: the batches in hand leave room for the results
  // held and for a larger item.
  batch_bytes_ = limits_.bytes / 2 / planned_workers_;
  pthread_attr_t attributes;
  if (workers == 0 || pthread_attr_init(&attributes) != 0) return;
  // Workers only read: a termination signal must reach the thread that writes,
  // which holds it while it does. Workers inherit the mask held here.
  HeldTermination held_for_workers;
  // The parser recurses deeply; a worker needs the stack the main run has.
  if (pthread_attr_setstacksize(&attributes, big_stack_bytes) == 0) {
    threads_.reserve(workers);
    starts_.reserve(workers);  // not to move while the workers read them
    for (unsigned i = 0; i < workers; ++i) {
      starts_.push_back(WorkerStart{this, i});
      pthread_t thread;
      // A thread that cannot start leaves the work to those that did, or to take().
      if (pthread_create(&thread, &attributes, run_worker, &starts_.back()) != 0) break;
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
  return static_cast<size_t>(std::max<int64_t>(0, bytes_));
}

size_t WorkQueue::take() {
  if (taken_ > 0) {
    Slot& finished = slot(taken_ - 1);
    unreleased_held_ += static_cast<int64_t>(finished.held);
    ++taken_unreleased_;
  }
  const size_t item = taken_;
  Slot& next = slot(item);
  if (threads_.empty()) {
    release_taken(false);
    for (;;) {
      size_t begin = 0;
      {
        std::lock_guard lock(mutex_);
        if (prepared_ > item || !claim_preparation(begin)) break;
      }
      prepare(begin, 0);
    }
    Batch batch{item, item + 1, 0, 0};
    compute(item, 0, batch);
    std::lock_guard lock(mutex_);
    bytes_ += batch.held;
  } else if (!next.done.load(std::memory_order_acquire)) {
    release_taken(true);
    std::unique_lock lock(mutex_);
    consumer_waits_for_.store(item);                  // seen by the worker that finishes it, or
    while (!next.done.load()) item_done_.wait(lock);  // it is done already
    consumer_waits_for_.store(SIZE_MAX);
  } else if (taken_unreleased_ >= release_batch || unreleased_held_ > 0 ||
             idle_.load(std::memory_order_relaxed) > 0) {
    release_taken(false);
  }
  ++taken_;
  if (next.failure) std::rethrow_exception(next.failure);
  return item;
}

void WorkQueue::wait_until_prepared() {
  if (threads_.empty()) {
    for (;;) {
      size_t begin = 0;
      {
        std::lock_guard lock(mutex_);
        if (!claim_preparation(begin)) break;
      }
      prepare(begin, 0);
    }
    return;
  }
  std::unique_lock lock(mutex_);
  consumer_waits_for_preparation_ = true;
  while (prepared_ < costs_.size()) item_done_.wait(lock);
  consumer_waits_for_preparation_ = false;
}

// The consumer's: frees the slots of the items taken and done with, and their bytes.
void WorkQueue::release_taken(bool before_waiting) {
  if (taken_unreleased_ == 0) return;
  const size_t first = taken_ - taken_unreleased_;
  for (size_t item = first; item < taken_; ++item) {
    Slot& done = slot(item);
    done.done.store(false, std::memory_order_relaxed);
    done.held = 0;
    done.failure = nullptr;
  }
  std::lock_guard lock(mutex_);
  released_ = taken_;
  bytes_ -= unreleased_held_;
  taken_unreleased_ = 0;
  unreleased_held_ = 0;
  // About to sleep, the consumer needs whatever a worker can start now.
  if (before_waiting || room_for_a_batch()) wake_a_worker();
}

void* WorkQueue::run_worker(void* start) {
  // Its own name in ps, top and perf, apart from the thread that writes.
  pthread_setname_np(pthread_self(), "prune-worker");
  const WorkerStart& worker = *static_cast<const WorkerStart*>(start);
  worker.queue->work_loop(worker.index);
  return nullptr;
}

void WorkQueue::work_loop(unsigned worker) {
  Batch batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The last batch's results now count for what they hold, not for what they cost.
    bytes_ += batch.held - batch.cost;
    batch = Batch{};
    if (stopping_) return;
    size_t part = 0;
    if (claim_preparation(part)) {
      lock.unlock();
      prepare(part, worker);
      lock.lock();
      continue;
    }
    if (claim(batch)) {
      wake_a_worker();  // when the budget had kept one idle
      lock.unlock();
      for (size_t item = batch.begin;
           item < batch.end && !stopping_.load(std::memory_order_relaxed); ++item) {
        compute(item, worker, batch);
      }
      const size_t waited = consumer_waits_for_.load();
      lock.lock();
      if (waited >= batch.begin && waited < batch.end) item_done_.notify_one();
      continue;
    }
    ++idle_workers_;
    idle_.store(idle_workers_, std::memory_order_relaxed);
    work_available_.wait(lock);
    --idle_workers_;
    idle_.store(idle_workers_, std::memory_order_relaxed);
    // A spurious wake-up may take another's signal; at worst a later signal is sent again.
    if (signalled_workers_ > 0) --signalled_workers_;
  }
}

// Under the lock: takes the next part to prepare, when there is one.
bool WorkQueue::claim_preparation(size_t& begin) {
  if (next_prepare_ >= costs_.size()) return false;
  begin = next_prepare_;
  next_prepare_ = std::min(costs_.size(), begin + limits_.prepare_items);
  return true;
}

// Without the lock; takes it to record the part as prepared.
void WorkQueue::prepare(size_t begin, unsigned worker) {
  const size_t end = std::min(costs_.size(), begin + limits_.prepare_items);
  prepare_(begin, end, worker, costs_.data() + begin);
  std::lock_guard lock(mutex_);
  prepared(begin);
}

// Under the lock: the part that begins at `begin` is prepared; the items prepared in a row
// from the first may now start.
void WorkQueue::prepared(size_t begin) {
  parts_prepared_[begin / limits_.prepare_items] = true;
  const size_t before = prepared_;
  while (prepared_ < costs_.size() && parts_prepared_[prepared_ / limits_.prepare_items]) {
    prepared_ = std::min(costs_.size(), prepared_ + limits_.prepare_items);
  }
  if (prepared_ == costs_.size() && consumer_waits_for_preparation_) item_done_.notify_one();
  if (prepared_ > before && idle_workers_ > signalled_workers_) {
    // Workers left idle for want of prepared items.
    signalled_workers_ = idle_workers_;
    work_available_.notify_all();
  }
}

// Under the lock: takes the next items that are prepared and fit the window of slots and the
// budget, as many as make a batch, fewer when few are left so the workers finish together.
bool WorkQueue::claim(Batch& batch) {
  const size_t first = next_start_;
  const size_t count = costs_.size();
  const size_t window_end = std::min({count, released_ + slot_total_, prepared_});
  if (first >= window_end) return false;
  const auto cost_of = [this](size_t item) { return static_cast<int64_t>(costs_[item]); };
  const auto budget = static_cast<int64_t>(limits_.bytes);
  if (bytes_ > 0 && bytes_ + cost_of(first) > budget) return false;
  const size_t share = (count - first) / (4 * size_t{planned_workers_});
  const size_t most = std::clamp<size_t>(share, 1, std::max<size_t>(1, limits_.batch_items));
  const auto batch_budget = static_cast<int64_t>(batch_bytes_);
  size_t end = first + 1;
  int64_t cost = cost_of(first);
  while (end < window_end && end - first < most && cost + cost_of(end) <= batch_budget &&
         bytes_ + cost + cost_of(end) <= budget) {
    cost += cost_of(end++);
  }
  next_start_ = end;
  bytes_ += cost;
  batch = Batch{first, end, cost, 0};
  return true;
}

// Without the lock: the item's slot is this worker's until it is marked done.
void WorkQueue::compute(size_t item, unsigned worker, Batch& batch) {
  Slot& result = slot(item);
  try {
    result.held = compute_(item, worker);
  } catch (...) {
    result.held = 0;
    result.failure = std::current_exception();
  }
  batch.held += static_cast<int64_t>(result.held);
  // Sequentially consistent with the consumer's note of what it waits for: one of the two
  // sees the other.
  result.done.store(true);
}

// Under the lock, after the consumer freed slots. A worker woken for each freed slot would
// compute one item and sleep again; it waits until a batch fits, unless the consumer is
// about to need what it would compute.
bool WorkQueue::room_for_a_batch() const {
  if (next_start_ <= taken_ + limits_.batch_items) return true;
  const bool slots_free = next_start_ + limits_.batch_items <= released_ + slot_total_;
  return slots_free && bytes_ <= static_cast<int64_t>(limits_.bytes / 4 * 3);
}

// Under the lock.
void WorkQueue::wake_a_worker() {
  // A worker already signalled counts as awake: signalling it again costs a system call each
  // time a slot is freed before it gets the lock.
  const size_t count = costs_.size();
  const bool can_start = next_start_ < std::min({count, released_ + slot_total_, prepared_}) &&
                         (bytes_ <= 0 || bytes_ + static_cast<int64_t>(costs_[next_start_]) <=
                                             static_cast<int64_t>(limits_.bytes));
  if (idle_workers_ > signalled_workers_ && can_start) {
    ++signalled_workers_;
    work_available_.notify_one();
  }
}
