// The worker thread: jobs run in the order given, off the calling thread, and none is lost when
// the worker goes.
#include "WorkerThread.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void runsJobsInOrderOffTheCallingThread()
    {
        WorkerThread worker;
        std::vector<int> order; // touched by the worker alone until its jobs are done
        std::vector<std::future<void>> done;
        for (int i = 0; i < 100; ++i)
            done.push_back(worker.Run([&order, i] { order.push_back(i); }));
        auto where = worker.Run([] { return std::this_thread::get_id(); });
        QVERIFY(where.get() != std::this_thread::get_id());
        for (auto &d : done)
            d.get();
        QCOMPARE(order.size(), size_t(100));
        QVERIFY(std::is_sorted(order.begin(), order.end()));
    }

    void passesResultsAndExceptions()
    {
        WorkerThread worker;
        QCOMPARE(worker.Run([] { return 6 * 7; }).get(), 42);
        auto failing = worker.Run([]() -> int { throw std::runtime_error("no font"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.get());
        QCOMPARE(worker.Run([] { return 1; }).get(), 1);
    }

    void finishesWhatItWasGivenBeforeItGoes()
    {
        bool last = false;
        {
            WorkerThread worker;
            worker.Run([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
            worker.Run([&last] { last = true; });
        }
        QVERIFY(last);
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "TestWorkerThread.moc"
