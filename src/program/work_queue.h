// Runs a fixed list of items on worker threads and hands them to one consumer
// strictly in order. This is where the run's memory policy lives: one budget
// bounds the bytes in flight, whatever the number of workers or items.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

struct WorkQueueLimits {
  // Bytes in flight: items' costs while they are computed, then what their results hold until
  // the consumer is done with them. An item that costs more than this is computed alone. The
  // parser's tokens and nodes take a few times a file's size, so peak memory stays within a
  // small multiple of this.
  size_t bytes = size_t{4} << 20;
  // Items computed ahead of the consumer: this many per worker, within [min_items,
  // max_items], and never more than there are. While one worker is on a large file (a 2.5 MB
  // table takes ~12 ms, longer on a busy machine), the others go on through the small files
  // after it, a few thousand of them; a smaller window left a worker idle there. A slot costs
  // about 300 bytes, so the window's memory is bounded too.
  size_t items_per_worker = 1024;
  size_t min_items = 4096;
  size_t max_items = 16384;
};

// The CPUs this process may run on (its affinity mask): the default number of workers.
unsigned available_cpus();

class WorkQueue {
 public:
  // Computes item `item` into its slot; returns the bytes its result holds.
  using Compute = std::function<size_t(size_t item)>;

  // Items are 0 .. costs.size()-1; `costs[i]` is what item i takes while it is computed. Starts
  // up to `workers` threads, each with a big stack. With none (or when none could start) the
  // consumer computes each item itself when it takes it.
  WorkQueue(std::vector<size_t> costs, unsigned workers, WorkQueueLimits limits, Compute compute);
  // Stops the workers, each after the item in hand, and joins them.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Item i's result stays in slot i % slots() until it is released: the caller keeps this
  // many slots for results, the same number for the same arguments.
  static size_t slot_count(unsigned workers, size_t items, WorkQueueLimits limits);
  size_t slots() const { return slots_.size(); }
  size_t worker_count() const { return threads_.size(); }

  // Releases the item taken before (its slot may be reused, its bytes no longer count), waits
  // for the next one in order and returns it, rethrowing what its computation threw. There must
  // be one left. The consumer needs a big stack when there are no workers.
  size_t take();

  // Bytes in flight now.
  size_t bytes_in_flight() const;

 private:
  struct Slot {
    bool done = false;
    size_t held = 0;
    std::exception_ptr failure;
  };

  static void* run_worker(void* self);
  void work_loop();
  bool can_start() const;
  void compute_next(std::unique_lock<std::mutex>& lock);
  bool room_for_a_batch() const;
  void wake_a_worker();
  bool consumer_should_wake() const;
  Slot& slot(size_t item) { return slots_[item % slots_.size()]; }
  const Slot& slot(size_t item) const { return slots_[item % slots_.size()]; }

  const std::vector<size_t> costs_;
  const WorkQueueLimits limits_;
  const Compute compute_;
  std::vector<pthread_t> threads_;

  mutable std::mutex mutex_;
  std::condition_variable work_available_;  // for idle workers; also stop
  std::condition_variable item_done_;       // for the consumer
  std::vector<Slot> slots_;
  size_t next_start_ = 0;  // the next item to compute
  size_t taken_ = 0;       // items returned by take()
  size_t released_ = 0;    // items whose slots are free again: taken_ or one less
  size_t bytes_ = 0;
  size_t idle_workers_ = 0;
  size_t signalled_workers_ = 0;  // idle workers woken that have not yet run
  bool consumer_waiting_ = false;
  bool stopping_ = false;
};
