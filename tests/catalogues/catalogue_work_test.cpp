/*
 * Checks that catalogue files are decoded away from the event loop and that the answers come back
 * to it in order. Work is blocked at one of two gates, a held file that stops the read or a
 * semaphore that stops a worker, and the tests compare what has arrived before and after the gate
 * opens. Answers are gathered on the event loop in shared lists, while the record written by the
 * workers sits behind a mutex. The loop has to be kept turning with waitUntil and processEvents,
 * because answers are handed back there.
 */
#include "catalogue_fixture.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

using testing_support::startTask;

namespace {

// What the work saw, written from the workers under the mutex.
struct WorkRecord {
    QMutex mutex;
    QList<QThread*> threads;
    int finished = 0;

    // Called on entry, before a job can block or throw, whereas done() is reached only by a job
    // that returns normally. The two counts can therefore differ.
    void ran() {
        QMutexLocker lock(&mutex);
        threads.append(QThread::currentThread());
    }
    void done() {
        QMutexLocker lock(&mutex);
        ++finished;
    }
};

// Awaits a piece of work and notes its answer (or error) once it is handed back, plus a marker in
// the event loop's next turn: a later answer that lands after the marker came in a later turn.
QCoro::Task<> collect(QCoro::Task<QString> work, std::shared_ptr<QStringList> arrived) {
    QString answer;
    try {
        // An exception thrown on a worker surfaces at this await, on the side of the caller, and
        // becomes an ordinary entry in the list.
        answer = co_await std::move(work);
    } catch (const CatalogueError& error) {
        answer = QStringLiteral("error: ") + error.message();
    }
    arrived->append(answer);
    // The timer fires after this coroutine may have ended, so the lambda holds its own copies of
    // the list pointer and the answer.
    QTimer::singleShot(0, QCoreApplication::instance(), [arrived, answer] { arrived->append(answer + " +1"); });
}

// Drops the value and records only when the task ended. The parameters are taken by value so that
// they live in the coroutine frame across the await.
template <typename T>
QCoro::Task<> noteAnswer(QCoro::Task<T> task, std::shared_ptr<QStringList> answered, QString name) {
    co_await std::move(task);
    answered->append(name);
}

class CatalogueWorkTest : public CatalogueFixture {};

TEST_F(CatalogueWorkTest, RunsOffTheEventLoopAndHandsBackInStartOrderOnePerTurn) {
    auto record = std::make_shared<WorkRecord>();
    auto releaseFirst = std::make_shared<QSemaphore>();
    auto arrived = std::make_shared<QStringList>();
    // Builds a callable that owns all it uses, since it runs on another thread. A null gate means
    // it runs straight through.
    auto job = [record](QString name, std::shared_ptr<QSemaphore> gate) {
        return [record, name, gate] {
            record->ran();
            if (gate) gate->acquire();
            logCatalogueMessage(QStringLiteral("decoded ") + name);
            // Thrown after the log line and before done(), so the failed job still has a line to
            // deliver but is not counted as finished.
            if (name == QLatin1String("broken")) throw CatalogueError(QStringLiteral("bad row"));
            record->done();
            return name;
        };
    };
    // The first one finishes last.
    auto slow = job("slow", releaseFirst);
    auto quick = job("quick", nullptr);
    auto broken = job("broken", nullptr);
    QCoro::Task<QString> first = runCatalogueWork(std::move(slow));
    QCoro::Task<QString> second = runCatalogueWork(std::move(quick));
    QCoro::Task<QString> third = runCatalogueWork(std::move(broken));
    startTask(collect(std::move(first), arrived));
    startTask(collect(std::move(second), arrived));
    startTask(collect(std::move(third), arrived));
    // Work counts as in flight until its answer is handed back, even if its worker has finished by
    // now.
    EXPECT_EQ(catalogueWorkInFlight(), 3);

    // The one finished job is quick: slow waits at its gate and broken throws before done(). As
    // slow occupies a worker all this time, the pool needs at least a second one for this wait to
    // end.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        QMutexLocker lock(&record->mutex);
        return record->finished == 1 && record->threads.size() == 3;
    }));
    // Gives the loop a chance to deliver, so that an empty list means the answers are held back
    // and not merely late.
    testing_support::processEvents();
    EXPECT_TRUE(arrived->isEmpty()) << "later work waits for the first to be handed back";
    EXPECT_FALSE(logContains("decoded")) << "a worker's log lines wait for its result";

    releaseFirst->release();
    // Three answers with one marker each make 6.
    ASSERT_TRUE(testing_support::waitUntil([&] { return arrived->size() == 6; }));
    EXPECT_EQ(*arrived, (QStringList{"slow", "slow +1", "quick", "quick +1", "error: bad row", "error: bad row +1"}));
    // All answers are back, so no worker writes the record any more and it is read without the
    // lock.
    for (QThread* thread : record->threads) EXPECT_NE(thread, QCoreApplication::instance()->thread());
    QStringList decoded;
    for (const QString& line : log()) {
        if (line.startsWith("decoded")) decoded.append(line);
    }
    // slow logs only after its gate opens, later than the other two, yet its line comes first: the
    // log follows the order of handing back.
    EXPECT_EQ(decoded, (QStringList{"decoded slow", "decoded quick", "decoded broken"}));
    EXPECT_EQ(catalogueWorkInFlight(), 0);
}

// Holds the catalogue workers with one job until released, so a decode queued behind it shows
// whether it runs there or on the event loop.
class HeldWorkers {
public:
    // With the pool cut to one thread, a single blocked job stops everything queued behind it.
    // Lowering the limit does not end jobs already running, so the workers must be idle when this
    // is built.
    HeldWorkers() : _saved(catalogueWorkers().maxThreadCount()) {
        catalogueWorkers().setMaxThreadCount(1);
        std::shared_ptr<QSemaphore> gate = _gate;
        catalogueWorkers().start([gate] { gate->acquire(); });
    }
    // The gate has to open first, or waitForDone would block on the held job for good. The old
    // thread count returns once the queue is empty.
    ~HeldWorkers() {
        release();
        catalogueWorkers().waitForDone();
        catalogueWorkers().setMaxThreadCount(_saved);
    }
    void release() {
        // Opens the gate once, so the destructor can call this again after a test has done so.
        if (!_released) _gate->release();
        _released = true;
    }

private:
    int _saved;
    bool _released = false;
    std::shared_ptr<QSemaphore> _gate = std::make_shared<QSemaphore>();
};

TEST_F(CatalogueWorkTest, EveryServiceDecodesOnTheWorkers) {
    setFile("bright_stars.json", R"([{"StarID":1,"Mag":2}])");
    setFile("constellation_lines.json", R"({"Ori":[[1,2]]})");
    setFile("star_kinds.json", R"({"doubles":[1],"variables":[]})");
    setFile("dso_catalogues.json", R"([{"catalogue":"Caldwell","id":"C 1","ra":1,"dec":2}])");
    setFile("messier_objects.json", QString::fromUtf8(R"([{"Name":"M1","Constellation":"Taurus","Class":"Supernova remnant",)"
                                                      R"("Right ascension":"05h 34.5m","Declination":"+22° 01'","Magnitude":8.4}])"));
    // One galaxy, one cluster and one nebula in a single file, so each of the three families must
    // pick out exactly one row.
    setFile("ngc_objects.json", R"([{"Name":"NGC0001","Type":"G","RA":"00:07:15","Dec":"+27:42:29"},
                                    {"Name":"NGC0002","Type":"OCl"},{"Name":"NGC0003","Type":"EmN"}])");
    setFile("ic_objects.json", R"([{"Name":"IC0001","Type":"G","RA":"00:08:27","Dec":"+27:43:03"}])");
    // Has to stand before the first load, or a decode could finish before the pool is blocked.
    HeldWorkers held;
    auto stars = startTask(BrightStarDataService::instance().loadBrightStars());
    auto lines = startTask(ConstellationLinesDataService::instance().loadLines());
    auto kinds = startTask(StarKindDataService::instance().load());
    auto dso = startTask(DsoCatalogueDataService::instance().loadCatalogues());
    auto index = startTask(NgcIcSearchService::instance().load());
    MessierDataService& messier = MessierDataService::instance();
    NGCGalaxyDataService& galaxies = NGCGalaxyDataService::instance();
    NGCNebulaDataService nebulaService;
    auto nebulae = startTask(nebulaService.loadNGCNebulaData());
    StarClusterDataService clusterService;
    auto clusters = startTask(clusterService.loadStarClusterData());
    // The reads need only the event loop, so they can complete here while the decodes queue behind
    // the held job. A decode run on the loop itself would show up as done.
    testing_support::processEvents();
    for (bool done : {stars->done, lines->done, kinds->done, dso->done, index->done, nebulae->done, clusters->done})
        EXPECT_FALSE(done) << "every decode waits for the held workers";
    EXPECT_TRUE(messier.isLoading());
    EXPECT_TRUE(galaxies.isLoading());

    // The pool stays at one thread until held is destroyed, so the queued decodes now run one
    // after another.
    held.release();
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return stars->done && lines->done && kinds->done && dso->done && index->done && nebulae->done &&
               clusters->done && !messier.isLoading() && !galaxies.isLoading();
    }));
    EXPECT_EQ(stars->result()->size(), 1);
    EXPECT_EQ(lines->result()->size(), 1);
    EXPECT_TRUE(kinds->result()->doubles.contains(1));
    EXPECT_TRUE(dso->result()->find(DsoCatalogue::caldwell));
    EXPECT_EQ(index->result()->size(), 2);
    EXPECT_EQ(nebulae->result()->size(), 1);
    EXPECT_EQ(clusters->result()->size(), 1);
    ASSERT_TRUE(messier.messierObjects());
    EXPECT_EQ(messier.messierObjects()->size(), 1);
    ASSERT_TRUE(galaxies.galaxies());
    EXPECT_EQ(galaxies.galaxies()->size(), 1);
}

// Decoding elsewhere must not reorder the answers: loads waiting on one file answer as they asked.
TEST_F(CatalogueWorkTest, LoadsWaitingOnOneFileAnswerInTheOrderTheyAsked) {
    setFile("ngc_objects.json", R"([{"Name":"NGC0001","Type":"G","RA":"00:07:15","Dec":"+27:42:29"}])");
    // An empty list and not a missing file, for which the fixture's reader would throw.
    setFile("ic_objects.json", "[]");
    // With the read held, all three loads are waiting before any can answer. Otherwise an early
    // one could finish before the next was asked, and the order would prove nothing.
    hold("ngc_objects.json");
    auto answered = std::make_shared<QStringList>();
    NgcIcSearchService& index = NgcIcSearchService::instance();
    NGCNebulaDataService nebulae;
    StarClusterDataService clusters;
    startTask(noteAnswer(index.load(), answered, "index"));
    startTask(noteAnswer(nebulae.loadNGCNebulaData(), answered, "nebulae"));
    startTask(noteAnswer(clusters.loadStarClusterData(), answered, "clusters"));
    release("ngc_objects.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return answered->size() == 3; }));
    EXPECT_EQ(*answered, (QStringList{"index", "nebulae", "clusters"}));
}

} // namespace
