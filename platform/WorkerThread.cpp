/*
 * Post queues a job under the mutex and wakes Loop, which runs jobs with the mutex released, so
 * that a job can queue more.
 */
#include "WorkerThread.h"

// FThread is declared last, so Loop starts with the other members already built.
WorkerThread::WorkerThread() : FThread([this] { Loop(); }) {}

WorkerThread::~WorkerThread()
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FEnding = true;
    }
    FPosted.notify_one();
    FThread.join();
}

void WorkerThread::Post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FJobs.push_back(std::move(job));
    }
    FPosted.notify_one();
}

void WorkerThread::Loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FPosted.wait(lock, [this] { return FEnding || !FJobs.empty(); });
            // Emptiness, not FEnding, ends the loop, so jobs still queued at destruction run
            // first.
            if (FJobs.empty())
                return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        job();
    }
}
