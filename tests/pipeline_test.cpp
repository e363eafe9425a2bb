// Tests of the lookahead that reads and prunes files ahead of the run: order of
// results, the window, the byte budget, failures, stopping and the stack.
#include "pipeline.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "big_stack.h"

namespace {

using namespace std::chrono_literals;

// Submits items 0..count-1 as the window allows and takes them in order,
// calling `taken` for each, on a big stack as the run does.
void drain(Lookahead& lookahead, size_t count, const std::function<void(size_t)>& taken) {
  ASSERT_EQ(run_with_big_stack([&] {
              size_t submitted = 0;
              for (size_t next = 0; next < count; ++next) {
                while (submitted < count && lookahead.has_room()) lookahead.submit(submitted++);
                size_t item = lookahead.take();
                ASSERT_EQ(item, next);
                taken(item);
              }
            }),
            0);
}

// Keeps the largest value seen.
void raise_to(std::atomic<size_t>& most, size_t value) {
  size_t seen = most;
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

TEST(Lookahead, GivesResultsInSubmissionOrderWhateverOrderTheyFinishIn) {
  for (unsigned workers : {0u, 1u, 2u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    constexpr size_t count = 200;
    std::vector<size_t> results(count, 0);
    std::vector<std::thread::id> computed_on(count);
    Lookahead lookahead(workers, {.items = 8}, [&](size_t item) {
      std::this_thread::sleep_for((item * 7 % 5) * 100us);  // finish out of order
      results[item] = item * item;
      computed_on[item] = std::this_thread::get_id();
      return size_t{0};
    });
    EXPECT_EQ(lookahead.worker_count(), workers);
    EXPECT_EQ(lookahead.window(), workers == 0 ? 1u : 8u);
    size_t on_workers = 0;
    drain(lookahead, count, [&](size_t item) {
      EXPECT_EQ(results[item], item * item);
      if (computed_on[item] != std::this_thread::get_id()) ++on_workers;
    });
    if (workers == 0) {
      EXPECT_EQ(on_workers, 0u);
    } else {
      EXPECT_GT(on_workers, 0u);
    }
  }
}

// A wide window must not make a short run wait for many items before a worker joins.
TEST(Lookahead, WorkersHelpWithFewerItemsThanTheDefaultWindow) {
  constexpr size_t count = 12;
  ASSERT_LT(count, LookaheadLimits{}.items);
  std::vector<std::thread::id> computed_on(count);
  Lookahead lookahead(1, LookaheadLimits{}, [&](size_t item) {
    std::this_thread::sleep_for(2ms);
    computed_on[item] = std::this_thread::get_id();
    return size_t{0};
  });
  size_t on_workers = 0;
  drain(lookahead, count, [&](size_t item) {
    if (computed_on[item] != std::this_thread::get_id()) ++on_workers;
  });
  EXPECT_GT(on_workers, 0u);
}

TEST(Lookahead, WindowLimitsTheItemsQueuedAheadOfTheConsumer) {
  Lookahead lookahead(1, {.items = 3}, [](size_t) { return size_t{0}; });
  for (size_t item = 0; item < 3; ++item) {
    ASSERT_TRUE(lookahead.has_room());
    lookahead.submit(item);
  }
  EXPECT_FALSE(lookahead.has_room());
  EXPECT_EQ(lookahead.take(), 0u);
  EXPECT_TRUE(lookahead.has_room());
}

TEST(Lookahead, NoItemStartsWhileTheBudgetIsSpent) {
  // Each result holds 40 bytes of a 100-byte budget; one holds 500, over all of it.
  auto bytes_of = [](size_t item) { return item == 20 ? size_t{500} : size_t{40}; };
  for (size_t budget : {size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE("budget: " + std::to_string(budget));
    std::atomic<size_t> taken = 0;
    std::atomic<size_t> most_ahead = 0;
    Lookahead lookahead(1, {.items = 32, .bytes = budget}, [&](size_t item) {
      raise_to(most_ahead, item - taken);
      return bytes_of(item);
    });
    drain(lookahead, 60, [&](size_t) {
      std::this_thread::sleep_for(1ms);  // a slow consumer, so the workers run ahead
      ++taken;
    });
    // Two results held (80 bytes) let a third start; one more may be in hand on the other thread.
    if (budget == 100) {
      EXPECT_LE(most_ahead, 5u);
    }
    EXPECT_GE(most_ahead, budget == 100 ? 2u : 8u) << "never ran ahead";
    EXPECT_EQ(lookahead.held_bytes(), 0u);
  }
}

TEST(Lookahead, AFailureComesOutOfTheTakeOfItsOwnItem) {
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE("workers: " + std::to_string(workers));
    Lookahead lookahead(workers, {.items = 8}, [&](size_t item) {
      if (item == 5 || item == 9) throw std::runtime_error("item " + std::to_string(item));
      return size_t{1};
    });
    size_t submitted = 0;
    std::vector<std::string> outcomes;
    for (size_t next = 0; next < 12; ++next) {
      while (submitted < 20 && lookahead.has_room()) lookahead.submit(submitted++);
      try {
        EXPECT_EQ(lookahead.take(), next);
        outcomes.push_back("ok");
      } catch (const std::runtime_error& error) {
        outcomes.push_back(error.what());
      }
    }
    std::vector<std::string> expected(12, "ok");
    expected[5] = "item 5";
    expected[9] = "item 9";
    EXPECT_EQ(outcomes, expected);
    // Items 12.. are still queued; going out of scope must not wait for them all.
  }
}

TEST(Lookahead, StopsWithItemsQueuedAfterTheOnesInHand) {
  std::atomic<size_t> computed = 0;
  {
    Lookahead lookahead(2, {.items = 32}, [&](size_t) {
      std::this_thread::sleep_for(20ms);
      ++computed;
      return size_t{0};
    });
    for (size_t item = 0; item < 32; ++item) lookahead.submit(item);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(computed, 32u);
}

int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  return depth == 0 ? frame[0] : recurse(depth - 1) + frame[0];
}

TEST(Lookahead, WorkersHaveTheBigStack) {
  std::vector<int> results(8, 0);
  Lookahead lookahead(2, {.items = 8}, [&](size_t item) {
    results[item] = recurse(32 * 1024);  // 32 MiB+
    return size_t{0};
  });
  drain(lookahead, 8, [&](size_t item) { EXPECT_EQ(results[item], 32 * 1024 + 1); });
}

TEST(Lookahead, NoWorkerWhenPinnedToOneCore) {
  cpu_set_t original;
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  unsigned everywhere = lookahead_worker_count();
  EXPECT_EQ(everywhere, CPU_COUNT(&original) >= 2 ? 1u : 0u);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(lookahead_worker_count(), 0u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
