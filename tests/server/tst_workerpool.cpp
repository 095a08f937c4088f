// The server's worker pool: it grows while every worker is busy, up to its
// ceiling; beyond its cap a task runs at once on the caller (or, offered,
// is refused); idle workers end down to the resting few; and shutdown runs
// what is queued.

#include "workerpool.h"

#include <QFile>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

#include <atomic>
#include <future>

namespace {

// The threads the system counts for this process, or -1.
int threadsOfThisProcess()
{
#ifdef Q_OS_WIN
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return count;
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
#endif
}

} // namespace

class WorkerPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheLoad()
    {
        const int before = threadsOfThisProcess();
        {
            WorkerPool pool({2, 6, 8, std::chrono::milliseconds(200)});
            QCOMPARE(threadsOfThisProcess(), before + 2);
            std::promise<void> release;
            const std::shared_future<void> released = release.get_future().share();
            std::atomic<int> running{0};
            std::atomic<int> done{0};
            const auto held = [&] {
                ++running;
                released.wait();
                ++done;
            };
            for (int i = 0; i < 8; ++i)
                pool.enqueue(held);
            QTRY_COMPARE_WITH_TIMEOUT(running.load(), 6, 10000);
            QCOMPARE(threadsOfThisProcess(), before + 6);
            // Six running and two queued fill the cap of eight.
            std::thread::id ranOn;
            pool.enqueue([&ranOn] { ranOn = std::this_thread::get_id(); });
            QCOMPARE(ranOn, std::this_thread::get_id());
            // Offered instead, it is refused and not run at all.
            bool offeredRan = false;
            QVERIFY(!pool.offer([&offeredRan] { offeredRan = true; }));
            QVERIFY(!offeredRan);
            release.set_value();
            QTRY_COMPARE_WITH_TIMEOUT(done.load(), 8, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(threadsOfThisProcess(), before + 2, 10000);
        }
        QCOMPARE(threadsOfThisProcess(), before);
    }

    void shutdownRunsWhatIsQueued()
    {
        std::atomic<int> done{0};
        WorkerPool pool({1, 1, 100, std::chrono::seconds(10)});
        for (int i = 0; i < 50; ++i)
            pool.enqueue([&done] { ++done; });
        pool.shutdown();
        QCOMPARE(done.load(), 50);
    }
};

QTEST_GUILESS_MAIN(WorkerPoolTest)

#include "tst_workerpool.moc"
