#include <map>
#include <memory>
#include <vector>

#include <QObject>

#include <gtest/gtest.h>

#include "services/media_stream/shared_media_jobs.hpp"

using lumora::MediaTool;
using lumora::SharedMediaJobs;

namespace {

// Jobs that end when the test says, and the answers each request got.
class Jobs {
public:
    explicit Jobs(std::size_t concurrency) : jobs(concurrency) {}

    void ask(QObject* owner, const QString& key, const QString& request)
    {
        jobs.run(
            owner, key,
            [this, key](QObject*, MediaTool::Done done) {
                started.push_back(key);
                _running[key] = std::move(done);
            },
            [this, request](const MediaTool::Result& result) { answers[request] = result.output; });
    }
    void finish(const QString& key)
    {
        const auto done = std::move(_running.at(key));
        _running.erase(key);
        done(MediaTool::Result{.succeeded = true, .output = key.toUtf8()});
    }

    SharedMediaJobs jobs;
    QStringList started;
    std::map<QString, QByteArray> answers;

private:
    std::map<QString, MediaTool::Done> _running;
};

TEST(SharedMediaJobs, RequestsForOneJobAtOnceShareItsOneRunAndItsResult)
{
    Jobs jobs(4);
    QObject first;
    auto second = std::make_unique<QObject>();
    QObject third;
    jobs.ask(&first, "track", "first");
    jobs.ask(second.get(), "track", "second");
    jobs.ask(&third, "other", "third");
    EXPECT_EQ(jobs.started, QStringList({"track", "other"}));
    // A request that has gone gets nothing; the job runs on for the others.
    second.reset();
    jobs.finish("track");
    EXPECT_EQ(jobs.answers, (std::map<QString, QByteArray>{{"first", "track"}}));
    // Once a job has ended, asking again runs it again (its caller keeps what it wants kept).
    jobs.ask(&first, "track", "again");
    EXPECT_EQ(jobs.started, QStringList({"track", "other", "track"}));
    jobs.finish("other");
    jobs.finish("track");
    EXPECT_EQ(jobs.answers.at("third"), "other");
    EXPECT_EQ(jobs.answers.at("again"), "track");
    EXPECT_EQ(jobs.jobs.running(), 0u);
}

TEST(SharedMediaJobs, PastItsBoundAJobWaitsItsTurnAndIsDroppedWhenNobodyWantsItAnyMore)
{
    Jobs jobs(2);
    QObject viewer;
    auto leaving = std::make_unique<QObject>();
    jobs.ask(&viewer, "a", "a");
    jobs.ask(&viewer, "b", "b");
    jobs.ask(leaving.get(), "c", "c");
    jobs.ask(&viewer, "d", "d");
    EXPECT_EQ(jobs.started, QStringList({"a", "b"}));
    EXPECT_EQ(jobs.jobs.waiting(), 2u);
    leaving.reset();
    jobs.finish("a");
    // "c" lost its only request while it waited: "d" goes instead.
    EXPECT_EQ(jobs.started, QStringList({"a", "b", "d"}));
    jobs.finish("b");
    jobs.finish("d");
    EXPECT_EQ(jobs.answers.size(), 3u);
    EXPECT_EQ(jobs.jobs.running(), 0u);
    EXPECT_EQ(jobs.jobs.waiting(), 0u);
}

} // namespace
