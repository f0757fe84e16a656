#include "quarn/base/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/thread_pool.hpp>

namespace quarn {

std::string JobError::display() const {
  if (const auto* failed = std::get_if<Failed>(&value_)) {
    return "the blocking job failed: " + failed->exception_text;
  }
  return "the blocking job was cancelled";
}

namespace detail {

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace detail

namespace {

// Counts blocking jobs in flight, so that a test runtime can wait for them.
struct JobCounter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t in_flight = 0;
  std::uint64_t finished = 0;

  void start() {
    std::lock_guard lock(mutex);
    ++in_flight;
  }
  void finish() {
    {
      std::lock_guard lock(mutex);
      --in_flight;
      ++finished;
    }
    changed.notify_all();
  }
};

// A job on the blocking pool. A job the pool drops without running (the
// runtime is going away) still records that it was cancelled.
class PoolJob {
 public:
  PoolJob(std::move_only_function<void(bool)> run, std::shared_ptr<JobCounter> counter)
      : run_(std::move(run)), counter_(std::move(counter)) {}
  PoolJob(PoolJob&& other) noexcept
      : run_(std::exchange(other.run_, nullptr)), counter_(std::move(other.counter_)) {}
  PoolJob& operator=(PoolJob&&) = delete;
  ~PoolJob() {
    if (run_) complete(false);
  }

  void operator()() { complete(true); }

 private:
  void complete(bool may_run) {
    auto run = std::move(run_);
    run_ = nullptr;
    run(may_run);
    counter_->finish();
  }

  std::move_only_function<void(bool)> run_;
  std::shared_ptr<JobCounter> counter_;
};

}  // namespace

struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& options)
      : clock(options.clock ? options.clock : std::make_shared<SystemClock>()),
        worker_count(options.worker_threads),
        io(options.worker_threads > 0 ? static_cast<int>(options.worker_threads) : 1),
        blocking_pool(std::max(1u, options.blocking_threads)) {}

  std::shared_ptr<Clock> clock;
  unsigned worker_count;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> workers;
  std::shared_ptr<JobCounter> jobs = std::make_shared<JobCounter>();
  asio::thread_pool blocking_pool;

  mutable std::mutex tasks_mutex;
  std::condition_variable tasks_changed;
  std::unordered_set<std::shared_ptr<detail::TaskState>> live;

  std::mutex ui_mutex;
  std::deque<std::move_only_function<void()>> ui_queue;
  std::function<void()> ui_waker;

  void task_ended(const std::shared_ptr<detail::TaskState>& state, std::exception_ptr error) {
    {
      std::lock_guard lock(state->mutex);
      if (!error) {
        state->end = TaskEnd::completed;
      } else if (is_abort(error) && state->aborted.load()) {
        state->end = TaskEnd::aborted;
      } else {
        state->end = TaskEnd::failed;
        state->failure = detail::exception_text(error);
      }
      state->finished = true;
      state->strand.reset();  // the executor running this holds its own copy
    }
    detail::wake_all(*state);
    {
      std::lock_guard lock(tasks_mutex);
      live.erase(state);
    }
    tasks_changed.notify_all();
  }

  // Runs on the task's strand.
  void launch(const std::shared_ptr<detail::TaskState>& state, Task<void> task) {
    detail::StrandTaskExecutor executor(*state->strand, state);
    asio::co_spawn(
        executor,
        [](std::shared_ptr<detail::TaskState> state, Task<void> task) -> Task<void> {
          // An abort before the first step stops the task before it starts.
          if (state->aborted.load()) detail::throw_abort();
          co_await std::move(task);
        }(state, std::move(task)),
        asio::bind_cancellation_slot(state->signal.slot(),
                                     [this, state](std::exception_ptr error) {
                                       task_ended(state, error);
                                     }));
  }

  std::size_t poll_ready() {
    std::size_t steps = 0;
    for (;;) {
      io.restart();
      std::size_t ran = io.poll();
      if (ran == 0) return steps;
      steps += ran;
    }
  }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {
  if (impl_->worker_count == 0) return;
  impl_->work.emplace(impl_->io.get_executor());
  for (unsigned i = 0; i < impl_->worker_count; ++i) {
    impl_->workers.emplace_back([io = &impl_->io] { io->run(); });
  }
}

Runtime::~Runtime() {
  end_tasks();
  impl_->work.reset();
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker.join();
  impl_->blocking_pool.stop();
  impl_->blocking_pool.join();
}

void Runtime::end_tasks() {
  auto aborted = [](const std::shared_ptr<detail::TaskState>& state) {
    return state->aborted.load();
  };
  // Rounds, because a task may start another one as it unwinds.
  for (;;) {
    std::vector<std::shared_ptr<detail::TaskState>> alive;
    {
      std::lock_guard lock(impl_->tasks_mutex);
      alive.assign(impl_->live.begin(), impl_->live.end());
    }
    const bool none_new = std::ranges::all_of(alive, aborted);
    for (auto& state : alive) TaskHandle(state).abort();
    if (impl_->worker_count == 0) {
      run_until_idle();
      if (none_new) return;  // what is left cannot end
      continue;
    }
    std::unique_lock lock(impl_->tasks_mutex);
    impl_->tasks_changed.wait(lock, [&] {
      return impl_->live.empty() ||
             std::ranges::any_of(impl_->live, [&](const auto& state) { return !aborted(state); });
    });
    if (impl_->live.empty()) return;
  }
}

Clock& Runtime::clock() const {
  return *impl_->clock;
}

TaskHandle Runtime::spawn(Task<void> task) {
  auto state = std::make_shared<detail::TaskState>(asio::make_strand(impl_->io));
  {
    std::lock_guard lock(impl_->tasks_mutex);
    impl_->live.insert(state);
  }
  impl_->tasks_changed.notify_all();  // end_tasks waits for tasks it has not aborted yet
  // co_spawn runs the start of its coroutine at once, on the calling thread.
  // Launching from the task's own strand keeps that start in order with an
  // abort's cancellation, which is posted there too: a cancel arriving
  // while the launch runs elsewhere would make it throw out of this call
  // (and out of a destructor that spawns while its task unwinds).
  asio::post(*state->strand, [impl = impl_.get(), state, task = std::move(task)]() mutable {
    impl->launch(state, std::move(task));
  });
  return TaskHandle(std::move(state));
}

void Runtime::post_blocking(std::move_only_function<void(bool)> run) {
  impl_->jobs->start();
  asio::post(impl_->blocking_pool, PoolJob(std::move(run), impl_->jobs));
}

void Runtime::post_ui(std::move_only_function<void()> closure) {
  std::function<void()> waker;
  {
    std::lock_guard lock(impl_->ui_mutex);
    impl_->ui_queue.push_back(std::move(closure));
    waker = impl_->ui_waker;
  }
  if (waker) waker();
}

std::size_t Runtime::run_ui_pending() {
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(impl_->ui_mutex);
    batch.swap(impl_->ui_queue);
  }
  for (auto& closure : batch) closure();
  return batch.size();
}

void Runtime::set_ui_waker(std::function<void()> waker) {
  std::lock_guard lock(impl_->ui_mutex);
  impl_->ui_waker = std::move(waker);
}

std::size_t Runtime::run_ready() {
  if (impl_->worker_count != 0) {
    throw std::logic_error("run_ready needs a runtime without worker threads");
  }
  return impl_->poll_ready();
}

std::size_t Runtime::run_until_idle() {
  if (impl_->worker_count != 0) {
    throw std::logic_error("run_until_idle needs a runtime without worker threads");
  }
  std::size_t steps = 0;
  for (;;) {
    steps += impl_->poll_ready();
    JobCounter& jobs = *impl_->jobs;
    std::unique_lock lock(jobs.mutex);
    if (jobs.in_flight == 0) {
      lock.unlock();
      // A job that ended after the last poll may have queued its waiter.
      std::size_t late = impl_->poll_ready();
      steps += late;
      if (late == 0) return steps;
      continue;
    }
    std::uint64_t seen = jobs.finished;
    jobs.changed.wait(lock, [&] { return jobs.finished != seen; });
  }
}

void Runtime::advance(Duration duration) {
  auto virtual_clock = std::dynamic_pointer_cast<VirtualClock>(impl_->clock);
  if (!virtual_clock) throw std::logic_error("advance needs a runtime on a VirtualClock");
  MonotonicTime target = virtual_clock->monotonic() + duration;
  run_until_idle();
  for (auto next = virtual_clock->next_deadline(); next && *next <= target;
       next = virtual_clock->next_deadline()) {
    virtual_clock->advance_to(*next);
    run_until_idle();
  }
  virtual_clock->advance_to(target);
  run_until_idle();
}

std::size_t Runtime::live_tasks() const {
  std::lock_guard lock(impl_->tasks_mutex);
  return impl_->live.size();
}

}  // namespace quarn
