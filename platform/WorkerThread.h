// One thread that runs the jobs it is given, one after another in the order given. Starting a
// thread costs the starting one a good part of a millisecond, so start-up shares this one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class WorkerThread
{
public:
    WorkerThread();
    // Finishes the jobs already given, then ends the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    template <class F>
    std::future<std::invoke_result_t<F>> Run(F job)
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(job));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result;
    }

private:
    std::mutex FMutex;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FJobs;
    bool FEnding = false;
    std::thread FThread;

    void Post(std::function<void()> job);
    void Loop();
};
