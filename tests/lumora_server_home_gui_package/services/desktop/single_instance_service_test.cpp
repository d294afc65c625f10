/*
 * Exercises the single-instance lock across real processes. Each copy is this same test binary
 * started with --copy, a folder and a count of focus answers, and it reports on its standard
 * output. The tests cover twenty copies started at once, a holder that is killed, a running copy
 * whose focus handler fails or is cleared, and a lock held by a process that never listens.
 */
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/desktop/single_instance_service.hpp"

namespace lumora {
namespace {

std::unique_ptr<QProcess> startCopy(const QString& folder, int answers)
{
    auto copy = std::make_unique<QProcess>();
    // Errors go to this test's own stderr, so the captured stdout holds only the copy's report
    // lines.
    copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy"), folder, QString::number(answers)});
    return copy;
}

QString outputOf(QProcess& copy)
{
    // Waits longer than the 30 s after which a first copy quits by itself, both scaled alike.
    EXPECT_TRUE(copy.waitForFinished(int(lumora_test::scaled(std::chrono::seconds(40)).count())));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0);
    return QString::fromUtf8(copy.readAllStandardOutput());
}

TEST(SingleInstance, TwentyCopiesStartedAtOnceLeaveOneFirstAndFocusIt)
{
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> copies;
    // Each copy is told to answer 19 requests, so whichever one becomes first quits only after the
    // other 19 have asked it.
    for (int i = 0; i < 20; ++i) copies.push_back(startCopy(folder.path(), 19));
    int first = 0;
    int focused = 0;
    int secondOk = 0;
    QStringList failures;
    for (auto& copy : copies) {
        const QString output = outputOf(*copy);
        if (output.startsWith(QStringLiteral("first"))) {
            ++first;
            // Only the first copy's count is kept; it must equal the number of second copies that
            // succeeded.
            focused = output.count(QStringLiteral("focused"));
        } else if (output.trimmed() == QStringLiteral("second ok")) {
            ++secondOk;
        } else {
            failures << output;
        }
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(secondOk, 19) << failures.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(focused, 19);
}

TEST(SingleInstance, ACopyThatIsGoneLeavesNoLockBehind)
{
    QTemporaryDir folder;
    auto crashed = startCopy(folder.path(), 1);
    // A copy prints only after it has decided, so this output ("first") means it holds the lock
    // before the kill.
    ASSERT_TRUE(crashed->waitForReadyRead(int(lumora_test::scaled(std::chrono::seconds(10)).count())));
    crashed->kill(); // no chance to release the lock or remove its socket
    crashed->waitForFinished(int(lumora_test::scaled(std::chrono::seconds(30)).count()));
    // The lock file outlives the killed process; the new instance must still become first despite
    // it.
    ASSERT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("App.lock"))));

    SingleInstanceService instance(folder.path());
    EXPECT_TRUE(instance.isFirstInstance());
    EXPECT_TRUE(instance.isFirstInstance()); // the first answer stays
}

TEST(SingleInstance, FocusingFailsWithATextWhenTheRunningCopyCannotAnswer)
{
    QTemporaryDir folder;
    SingleInstanceService running(folder.path());
    ASSERT_TRUE(running.isFirstInstance());
    // The handler's text is handed back to the asking instance as its failure.
    running.setFocusHandler([] { return std::optional<QString>(QStringLiteral("no window")); });

    SingleInstanceService later(folder.path());
    EXPECT_FALSE(later.isFirstInstance());
    EXPECT_EQ(lumora_test::run(later.focusRunningInstance()), std::optional<QString>(QStringLiteral("no window")));

    running.setFocusHandler({});
    // With the handler cleared, the running copy still answers, but with some failure rather than
    // success.
    const auto noHandler = lumora_test::run(later.focusRunningInstance());
    ASSERT_TRUE(noHandler.has_value());
}

TEST(SingleInstance, FocusingGivesUpWhenNobodyAnswers)
{
    QTemporaryDir folder;
    // A lock held by a live process that never listens: this test's own process.
    QLockFile held(QDir(folder.path()).filePath(QStringLiteral("App.lock")));
    // Zero means no waiting; the lock is held by this live process, which has no listener, so
    // nobody answers.
    ASSERT_TRUE(held.tryLock(0));
    SingleInstanceService later(folder.path());
    EXPECT_FALSE(later.isFirstInstance());
    // The 300 ms limit bounds the wait for an answer that never comes, so the failure arrives
    // quickly.
    const auto failure = lumora_test::run(later.focusRunningInstance(std::chrono::milliseconds(300)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
}

} // namespace
} // namespace lumora
