// Computes items ahead of a consumer that takes them strictly in order: a
// worker thread and the consumer itself run ahead within a window of items
// and a budget of bytes held by results not yet taken.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

struct LookaheadLimits {
  // Submitted and not yet taken. While one thread is on a large file (a 2.5 MB table takes
  // ~12 ms), the others go on through the small files after it, a few hundred of them: with
  // a short window they would soon wait for it to be taken.
  size_t items = 256;
  // No item starts while results not taken hold this much. Writing is quick, so little needs to
  // wait; the files being parsed meanwhile already take several times their size each.
  size_t bytes = size_t{4} << 20;
};

// How many worker threads to run beside the consumer, which computes too:
// one when the process may use two cores or more, else none.
unsigned lookahead_worker_count();

class Lookahead {
 public:
  // Computes `item`; returns the bytes its result holds until it is taken.
  using Compute = std::function<size_t(size_t item)>;

  // Starts up to `workers` threads, each with a big stack. With none (or when
  // none could start) the window is one item: each is computed when taken.
  Lookahead(unsigned workers, LookaheadLimits limits, Compute compute);
  // Stops the workers, each after the item in hand, and joins them.
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  // How many items may be submitted and not taken.
  size_t window() const { return window_; }
  bool has_room() const;
  // Queues `item`: whatever `compute` reads of it must be in place, and left
  // alone until it is taken.
  void submit(size_t item);
  // Returns the oldest submitted item (there must be one) once it is computed,
  // rethrowing what its computation threw. Rather than wait, it computes items not yet started
  // (later ones too), so it needs a big stack as the workers do.
  size_t take();

  size_t worker_count() const { return threads_.size(); }
  // What the results computed and not yet taken hold.
  size_t held_bytes() const;

 private:
  struct Entry {
    size_t item;
    bool done = false;
    size_t bytes = 0;
    std::exception_ptr failure;
  };

  static void* run_worker(void* self);
  void work_loop();
  bool can_start() const;
  void compute_next(std::unique_lock<std::mutex>& lock);
  void wake_a_worker();
  Entry& entry(size_t sequence) { return queue_[sequence - taken_]; }

  const LookaheadLimits limits_;
  const Compute compute_;
  size_t window_ = 1;
  std::vector<pthread_t> threads_;

  mutable std::mutex mutex_;
  std::condition_variable work_available_;  // for idle workers; also stop
  std::condition_variable item_done_;       // for the consumer
  std::deque<Entry> queue_;                 // submitted and not taken, oldest first
  size_t taken_ = 0;                        // sequence number of queue_.front()
  size_t next_start_ = 0;                   // sequence number of the next item to compute
  size_t bytes_held_ = 0;
  size_t idle_workers_ = 0;
  bool consumer_waiting_ = false;
  bool stopping_ = false;
};
