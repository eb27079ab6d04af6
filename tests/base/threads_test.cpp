/*
 * Runs the wrappers against real threads: joining on replacement and destruction, waiting with a
 * predicate, and counting under a lock. The bodies capture locals by reference, so a thread has to
 * end before the locals it uses go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "base/threads.h"

using namespace std::chrono_literals;

TEST(Threads, AThreadIsJoinedWhenItGoesAndWhenReplaced) {
    std::atomic<int> ran{0};
    {
        base::Thread first([&] { ran += 1; });
        EXPECT_TRUE(first.Joinable());
        first = base::Thread([&] { ran += 10; });  // the first is joined here
        // At least 1 because of that join, but 11 if the second body has already run, so equality
        // would be a race.
        EXPECT_GE(ran.load(), 1);
    }
    EXPECT_EQ(ran.load(), 11) << "both bodies ran to their end before the object went";
    base::Thread none;
    EXPECT_FALSE(none.Joinable());
    none.Join();  // nothing to wait for
    EXPECT_GE(base::Thread::Processors(), 1u);
}

TEST(Threads, AConditionWakesTheWaiterAndATimedWaitEnds) {
    base::Mutex mutex;
    base::Condition changed;
    int stage = 0;
    base::Thread other([&] {
        base::Lock lock(mutex);
        // The predicate also covers a stage set before this thread gets here; a bare wait would
        // miss that notification and sleep on.
        changed.Wait(lock, [&] { return stage == 1; });
        stage = 2;
        lock.Unlock();
        changed.NotifyAll();
    });
    {
        base::Lock lock(mutex);
        stage = 1;
    }
    changed.NotifyAll();
    base::Lock lock(mutex);
    EXPECT_TRUE(changed.WaitFor(lock, 10s, [&] { return stage == 2; })) << "woken by the other thread";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(changed.WaitFor(lock, 50ms, [&] { return stage == 3; })) << "nobody makes it true";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms) << "it waited (the system's clock ticks coarsely)";
    // Released before the join: had the first wait timed out, the other thread could still need
    // the mutex to finish.
    lock.Unlock();
    other.Join();
}

TEST(Threads, AMutexKeepsCountsWhole) {
    base::Mutex mutex;
    long count = 0;
    std::vector<base::Thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                base::Lock lock(mutex);
                ++count;
            }
        });
    for (base::Thread& thread : threads) thread.Join();
    EXPECT_EQ(count, 80000);
}
