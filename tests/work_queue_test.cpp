// Tests of the work queue that reads and prunes files on workers: results in
// order, the byte budget, the window of slots, failures, stopping, the stack.
#include "program/work_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/big_stack.h"

namespace {

using namespace std::chrono_literals;

// Takes every item in order on a big stack, as the run does, calling `taken` for each.
void drain(WorkQueue& queue, size_t count, const std::function<void(size_t)>& taken) {
  // A failed ASSERT inside the lambda leaves only the lambda, so one item out of order ends the
  // taking early while the calling test goes on to its own checks. The outer ASSERT expects 0 back
  // from the big-stack run.
  ASSERT_EQ(run_with_big_stack([&] {
              for (size_t next = 0; next < count; ++next) {
                size_t item = queue.take();
                ASSERT_EQ(item, next);
                taken(item);
              }
            }),
            0);
}

// Keeps the largest value seen.
void raise_to(std::atomic<size_t>& most, size_t value) {
  size_t seen = most;
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored something at
  // least as large. With 3 to store over a seen 2, a rival's 4 makes the exchange fail, `seen`
  // becomes 4, and 4 stays.
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

TEST(WorkQueue, GivesItemsInOrderWhateverOrderTheyFinishIn) {
  for (unsigned workers : {0u, 1u, 2u, 8u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    constexpr size_t count = 300;
    std::vector<size_t> results(count, 0);
    std::vector<std::thread::id> computed_on(count);
    WorkQueue queue(std::vector<size_t>(count, 1), workers, {}, [&](size_t item) {
      // Items 0 to 4 sleep 0, 100, 200, 50 and 150 microseconds, so item 3 can overtake item 2.
      std::this_thread::sleep_for((item * 7 % 5) * 50us);  // finish out of order
      // Plain vectors need no lock here: each item writes only its own element, and it is read
      // only after take() has handed that item over.
      results[item] = item * item;
      computed_on[item] = std::this_thread::get_id();
      return size_t{0};
    });
    EXPECT_EQ(queue.worker_count(), workers);
    size_t on_workers = 0;
    drain(queue, count, [&](size_t item) {
      EXPECT_EQ(results[item], item * item);
      if (computed_on[item] != std::this_thread::get_id()) ++on_workers;
    });
    // With no workers the work must run on the thread that calls take(); otherwise none of it may.
    EXPECT_EQ(on_workers, workers == 0 ? 0u : count);
    EXPECT_EQ(queue.bytes_in_flight(), 0u);
  }
}

TEST(WorkQueue, EachWorkerNumberIsOneThreadsAlone) {
  for (unsigned workers : {0u, 3u, 8u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    constexpr size_t count = 2000;
    // Without workers the calling thread still passes a worker number, which must be 0, so one
    // element is needed even then.
    std::vector<std::thread::id> thread_of(std::max(1u, workers));
    std::vector<std::atomic<bool>> busy(std::max(1u, workers));
    std::atomic<bool> shared = false;
    std::mutex first_seen;
    WorkQueue queue(std::vector<size_t>(count, 1), workers, {},
                    [&](size_t, unsigned worker) -> size_t {
                      // This range check must come before the number is used as an index below.
                      if (worker >= thread_of.size()) {
                        shared = true;
                        return 0;
                      }
                      // exchange returns the old value, so true means another call holding the
                      // same number had not finished yet.
                      if (busy[worker].exchange(true)) shared = true;
                      {
                        std::lock_guard lock(first_seen);
                        // A default-constructed id stands for no thread, so the first call with a
                        // number claims it and later calls must match. The lock keeps this well
                        // defined even if two threads did share a number.
                        if (thread_of[worker] == std::thread::id()) {
                          thread_of[worker] = std::this_thread::get_id();
                        } else if (thread_of[worker] != std::this_thread::get_id()) {
                          shared = true;
                        }
                      }
                      busy[worker] = false;
                      return 0;
                    });
    drain(queue, count, [](size_t) {});
    EXPECT_FALSE(shared);
  }
}

TEST(WorkQueue, ItemsArePreparedInPartsBeforeTheyAreComputedAndTheirCostsHold) {
  for (unsigned workers : {0u, 2u, 8u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    constexpr size_t count = 1000;
    std::vector<std::atomic<bool>> prepared(count);
    std::atomic<bool> early = false;
    std::atomic<bool> part_too_long = false;
    std::atomic<size_t> running = 0;
    std::atomic<size_t> most_running = 0;
    // With nothing added per worker, the budget stays 100 for each worker count tried.
    const WorkQueueLimits limits{.bytes = 100, .bytes_per_worker = 0, .prepare_items = 64};
    WorkQueue queue(
        count, workers, limits,
        [&](size_t begin, size_t end, unsigned, size_t* costs) {
          if (end - begin > 64) part_too_long = true;
          for (size_t item = begin; item < end; ++item) {
            // Costs are indexed from the start of the part: in a part beginning at 64, item 70
            // writes costs[6].
            costs[item - begin] = 30;  // three at once fit the budget, four do not
            prepared[item] = true;
          }
        },
        [&](size_t item, unsigned) -> size_t {
          if (!prepared[item]) early = true;
          raise_to(most_running, ++running);
          std::this_thread::sleep_for(20us);
          // Counting down before returning means `running` never includes an item whose work the
          // queue already regards as finished, which could push the peak above 3 wrongly.
          --running;
          return 0;
        });
    drain(queue, count, [](size_t) {});
    EXPECT_FALSE(early);
    EXPECT_FALSE(part_too_long);
    EXPECT_LE(most_running, 3u);
  }
}

TEST(WorkQueue, NoMoreWorkersThanItems) {
  WorkQueue queue(std::vector<size_t>(3, 1), 8, {}, [](size_t) { return size_t{0}; });
  EXPECT_EQ(queue.worker_count(), 3u);
  // An empty queue has to start no workers, and must construct and destroy cleanly without a
  // single take.
  EXPECT_EQ(
      WorkQueue(std::vector<size_t>{}, 8, {}, [](size_t) { return size_t{0}; }).worker_count(), 0u);
}

TEST(WorkQueue, BytesInFlightStayWithinTheBudgetAndALargerItemRunsAlone) {
  // Costs of 30 against a budget of 100, a result holding 20 of them until released; item 40
  // alone costs more than the whole budget.
  constexpr size_t count = 80;
  std::vector<size_t> costs(count, 30);
  costs[40] = 500;
  struct Case {
    unsigned workers;
    WorkQueueLimits limits;
  };
  // The budget is 100 in each: with two workers, 40 and 30 for each.
  for (const Case& c : {Case{2, {.bytes = 100, .bytes_per_worker = 0}},
                        Case{8, {.bytes = 100, .bytes_per_worker = 0}},
                        Case{2, {.bytes = 40, .bytes_per_worker = 30}}}) {
    const unsigned workers = c.workers;
    SCOPED_TRACE("workers: " + std::to_string(workers));
    std::atomic<size_t> running = 0;
    std::atomic<size_t> most_running = 0;
    std::atomic<bool> large_had_company = false;
    std::atomic<bool> over_budget = false;
    std::atomic<WorkQueue*> self = nullptr;  // workers start before the constructor returns
    WorkQueue queue(costs, workers, c.limits, [&](size_t item) {
      size_t now = ++running;
      raise_to(most_running, now);
      // This catches items already running when the large one starts; the second check after the
      // sleep catches those that joined it meanwhile.
      if (item == 40 && now > 1) large_had_company = true;
      while (self == nullptr) std::this_thread::yield();
      // Item 40 is exempt because its own cost of 500 is above the budget.
      if (item != 40 && self.load()->bytes_in_flight() > 100) over_budget = true;
      std::this_thread::sleep_for(200us);
      if (item == 40 && running > 1) large_had_company = true;
      --running;
      return size_t{20};
    });
    // Workers spin until this is set, so it must come before draining: take() would otherwise wait
    // for items that cannot finish.
    self = &queue;
    // The slow consumer lets finished results pile up, so their 20 bytes each count against the
    // budget along with the running items.
    drain(queue, count, [&](size_t) { std::this_thread::sleep_for(100us); });
    EXPECT_FALSE(large_had_company);
    EXPECT_FALSE(over_budget);
    EXPECT_GE(most_running, 2u) << "never ran two at once";
    EXPECT_LE(most_running, 3u);  // 3 x 30 fits in 100, a fourth does not
  }
}

TEST(WorkQueue, WorkersRunAheadNoFurtherThanTheSlots) {
  constexpr size_t count = 2000;
  std::atomic<size_t> taken = 0;
  std::atomic<size_t> most_ahead = 0;
  // Equal bounds pin the window at 100, and the zero costs below keep the byte budget from being
  // what holds workers back.
  const WorkQueueLimits limits{.min_items = 100, .max_items = 100};
  WorkQueue queue(std::vector<size_t>(count, 0), 2, limits, [&](size_t item) {
    // An item being computed has not been taken yet, so `item` is at least `taken` and the
    // unsigned difference cannot wrap.
    raise_to(most_ahead, item - taken);
    return size_t{0};
  });
  drain(queue, count, [&](size_t) {
    if (taken % 100 == 0) std::this_thread::sleep_for(2ms);  // now and then a slow consumer
    ++taken;
  });
  // `taken` rises only after the callback's pause, so it can trail the queue by one item; the
  // distance may therefore equal the slot count.
  EXPECT_LE(most_ahead, queue.slots());
  EXPECT_GE(most_ahead, queue.slots() / 2) << "never ran ahead";
}

TEST(WorkQueue, TheWindowGrowsWithTheWorkersWithinItsBounds) {
  const WorkQueueLimits limits{.items_per_worker = 10, .min_items = 30, .max_items = 50};
  struct Case {
    unsigned workers;
    size_t items;
    size_t slots;
  };
  // One worker asks for 10 and is raised to 30, four get 40, eight ask for 80 and are cut to 50,
  // or to 45 when there are only 45 items. No workers or no items still gives one slot.
  for (const Case& c : {Case{0, 1000, 1}, Case{1, 1000, 30}, Case{4, 1000, 40}, Case{8, 1000, 50},
                        Case{8, 45, 45}, Case{8, 0, 1}}) {
    EXPECT_EQ(WorkQueue::slot_count(c.workers, c.items, limits), c.slots)
        << c.workers << " workers, " << c.items << " items";
  }
}

TEST(WorkQueue, AFailureComesOutOfTheTakeOfItsOwnItem) {
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    WorkQueue queue(std::vector<size_t>(40, 1), workers, {}, [&](size_t item) {
      if (item == 5 || item == 9) throw std::runtime_error("item " + std::to_string(item));
      return size_t{1};
    });
    std::vector<std::string> outcomes;
    // Taking goes on after a throw: the take after item 5's failure must return 6, so a failed
    // item still uses up its turn.
    for (size_t next = 0; next < 12; ++next) {
      try {
        EXPECT_EQ(queue.take(), next);
        outcomes.push_back("ok");
      } catch (const std::runtime_error& error) {
        outcomes.push_back(error.what());
      }
    }
    std::vector<std::string> expected(12, "ok");
    expected[5] = "item 5";
    expected[9] = "item 9";
    EXPECT_EQ(outcomes, expected);
    // Items 12.. are left; going out of scope must not wait for them all.
  }
}

TEST(WorkQueue, StopsWithItemsLeftAfterTheOnesInHand) {
  std::atomic<size_t> computed = 0;
  {
    // Two workers at 20 ms an item would need about 640 ms for all 64, far longer than the pause
    // before the queue is destroyed.
    WorkQueue queue(std::vector<size_t>(64, 0), 2, {}, [&](size_t) {
      std::this_thread::sleep_for(20ms);
      ++computed;
      return size_t{0};
    });
    std::this_thread::sleep_for(1ms);
  }
  // The destructor has run by now, and `computed` is declared outside the block so that workers
  // can still count while it stops them.
  EXPECT_LT(computed, 64u);
}

// Each level holds a 1 KiB volatile array and adds to the result after the inner call returns, so
// frames stack up instead of being reused. The result is depth + 1.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  return depth == 0 ? frame[0] : recurse(depth - 1) + frame[0];
}

TEST(WorkQueue, WorkersHaveTheBigStack) {
  std::vector<int> results(8, 0);
  WorkQueue queue(std::vector<size_t>(8, 0), 2, {}, [&](size_t item) {
    results[item] = recurse(32 * 1024);  // 32 MiB+
    return size_t{0};
  });
  drain(queue, 8, [&](size_t item) { EXPECT_EQ(results[item], 32 * 1024 + 1); });
}

TEST(WorkQueue, AvailableCpusFollowTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(available_cpus(), static_cast<unsigned>(CPU_COUNT(&original)));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Picks the first CPU from the original mask, since a fixed number such as 0 might not be
  // allowed to this process.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // EXPECT rather than ASSERT, so a mismatch still reaches the line that restores the mask for
  // whatever runs later on this thread.
  EXPECT_EQ(available_cpus(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
