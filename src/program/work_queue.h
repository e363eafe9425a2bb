// Runs a fixed list of items on worker threads and hands them to one consumer
// strictly in order. This is where the run's memory policy lives: one budget
// bounds the bytes in flight, whatever the number of workers or items.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct WorkQueueLimits {
  // Bytes in flight: items' costs while they are computed, then what their results hold until
  // the consumer is done with them. An item that costs more than this is computed alone. The
  // parser's tokens and nodes take a few times a file's size, so peak memory stays within a
  // small multiple of this.
  size_t bytes = size_t{4} << 20;
  // And this much more for each worker: with many workers the budget, not the cores, held the
  // run back where large files come together (a directory of generated bindings, 0.3 to 1 MB
  // each, went five at a time with 15 workers). A file's text takes about eight times its
  // size while it is parsed, so a worker adds about 2 MiB to the peak.
  size_t bytes_per_worker = size_t{256} << 10;
  // Items computed ahead of the consumer: this many per worker, within [min_items,
  // max_items], and never more than there are. While one worker is on a large file (a 2.5 MB
  // table takes ~12 ms, longer on a busy machine), the others go on through the small files
  // after it, a few thousand of them; a smaller window left a worker idle there. A slot costs
  // about 300 bytes, so the window's memory is bounded too.
  size_t items_per_worker = 1024;
  size_t min_items = 4096;
  size_t max_items = 16384;
  // A worker takes up to this many consecutive items at once, fewer towards the end so that
  // the workers finish together, and no more than its share of the budget.
  size_t batch_items = 32;
  // Items prepared (given their costs) at once.
  size_t prepare_items = 128;
};

// The CPUs this process may run on (its affinity mask): the default number of workers.
unsigned available_cpus();

class WorkQueue {
 public:
  // Computes item `item` into its slot; returns the bytes its result holds.
  using Compute = std::function<size_t(size_t item)>;
  // The same, told which worker computes it (0 .. worker_count() - 1, or 0 for the consumer
  // when there are none): for what a worker keeps from one item to the next.
  using ComputeOn = std::function<size_t(size_t item, unsigned worker)>;

  // Gives items [begin, end) their costs before any of them is computed, writing cost i to
  // costs[i - begin]; it must not throw. The workers prepare parts of the items, told which as
  // for ComputeOn, in order and before they compute any: the first items can start while the
  // last are prepared.
  using Prepare = std::function<void(size_t begin, size_t end, unsigned worker, size_t* costs)>;

  // Items are 0 .. count-1; item i's cost is what it takes while it is computed. Starts up to
  // `workers` threads, each with a big stack. With none (or when none could start) the
  // consumer prepares and computes each item itself when it takes it.
  WorkQueue(size_t count, unsigned workers, WorkQueueLimits limits, Prepare prepare,
            ComputeOn compute);
  // With the costs known: `costs[i]` is item i's.
  WorkQueue(std::vector<size_t> costs, unsigned workers, WorkQueueLimits limits, ComputeOn compute);
  WorkQueue(std::vector<size_t> costs, unsigned workers, WorkQueueLimits limits, Compute compute);
  // Stops the workers, each after the item in hand, and joins them.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Item i's result stays in slot i % slots() until it is released: the caller keeps this
  // many slots for results, the same number for the same arguments.
  static size_t slot_count(unsigned workers, size_t items, WorkQueueLimits limits);
  size_t slots() const { return slot_total_; }
  size_t worker_count() const { return threads_.size(); }

  // Releases the item taken before (its slot may be reused, its bytes no longer count), waits
  // for the next one in order and returns it, rethrowing what its computation threw. There must
  // be one left. The consumer needs a big stack when there are no workers.
  size_t take();
  // Waits until every item is prepared; with no workers, prepares them here.
  void wait_until_prepared();

  // Bytes in flight now: at most the budget, or one item's cost when that is more.
  size_t bytes_in_flight() const;

 private:
  struct Slot {
    std::atomic<bool> done = false;  // set by its worker, cleared by the consumer
    size_t held = 0;
    std::exception_ptr failure;
  };
  // Consecutive items a worker took at once, and what they were counted at.
  struct Batch {
    size_t begin = 0;
    size_t end = 0;
    int64_t cost = 0;
    int64_t held = 0;  // by its results so far
  };

  struct WorkerStart {
    WorkQueue* queue;
    unsigned index;
  };
  WorkQueue(std::pair<size_t, Prepare> known, unsigned workers, WorkQueueLimits limits,
            ComputeOn compute);
  static std::pair<size_t, Prepare> known_costs(std::vector<size_t> costs);
  static void* run_worker(void* start);
  void work_loop(unsigned worker);
  bool claim(Batch& batch);
  bool claim_preparation(size_t& begin);
  void prepare(size_t begin, unsigned worker);
  void prepared(size_t begin);
  void compute(size_t item, unsigned worker, Batch& batch);
  void release_taken(bool before_waiting);
  bool room_for_a_batch() const;
  void wake_a_worker();
  Slot& slot(size_t item) { return slots_[item % slot_total_]; }

  std::vector<size_t> costs_;  // item i's once prepared
  WorkQueueLimits limits_;
  const Prepare prepare_;
  const ComputeOn compute_;
  const size_t slot_total_;
  const std::unique_ptr<Slot[]> slots_;
  std::vector<pthread_t> threads_;
  std::vector<WorkerStart> starts_;
  unsigned planned_workers_ = 1;  // what batches are sized for; set before any worker starts
  // A batch's share of the budget: what one worker may hold while the others hold theirs.
  size_t batch_bytes_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_available_;  // for idle workers; also stop
  std::condition_variable item_done_;       // for the consumer
  // Under the mutex.
  size_t next_start_ = 0;             // the first item no worker has taken
  size_t prepared_ = 0;               // items 0 .. prepared_-1 have their costs
  size_t next_prepare_ = 0;           // the first item no one has begun to prepare
  std::vector<bool> parts_prepared_;  // by part of prepare_items, those done
  bool consumer_waits_for_preparation_ = false;
  size_t released_ = 0;  // items whose slots are free again
  // Costs of batches in hand, plus what finished batches' results hold, less what the
  // consumer released of results whose batch is still in hand: never less than what is
  // really held.
  int64_t bytes_ = 0;
  size_t idle_workers_ = 0;
  size_t signalled_workers_ = 0;  // idle workers woken that have not yet run
  // The consumer's own.
  size_t taken_ = 0;             // items returned by take()
  size_t taken_unreleased_ = 0;  // of those, items whose slots are not yet released
  int64_t unreleased_held_ = 0;  // what their results hold
  // Shared without the mutex.
  std::atomic<size_t> consumer_waits_for_{SIZE_MAX};  // the item the consumer sleeps on
  std::atomic<size_t> idle_{0};                       // idle_workers_, for the consumer
  std::atomic<bool> stopping_{false};
};
