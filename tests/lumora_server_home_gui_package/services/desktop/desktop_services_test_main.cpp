#include <cstdio>

#include <QCoreApplication>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"
#include "services/desktop/single_instance_service.hpp"

namespace {

// One application copy as the single-instance tests start it: prints "first" and answers focus
// requests (printing "focused") until it has answered `answers` of them (or 30 s passed), or
// prints "second ok" / "second failed: ...".
int runCopy(const QString& folder, int answers)
{
    // Named like the application, unlike the program file, as the lock must allow.
    QCoreApplication::setApplicationName(QStringLiteral("LumoraServer"));
    lumora::SingleInstanceService instance(folder);
    if (instance.isFirstInstance()) {
        int answered = 0;
        instance.setFocusHandler([&answered, answers] {
            std::printf("focused\n");
            std::fflush(stdout);
            // Quits once the answer is on its way.
            if (++answered == answers)
                QTimer::singleShot(lumora_test::scaled(std::chrono::milliseconds(200)), qApp, &QCoreApplication::quit);
            return std::optional<QString>();
        });
        std::printf("first\n");
        std::fflush(stdout);
        QTimer::singleShot(lumora_test::scaled(std::chrono::seconds(30)), qApp, &QCoreApplication::quit);
        return QCoreApplication::exec();
    }
    auto ask = [&instance]() -> QCoro::Task<void> {
        const auto failure = co_await instance.focusRunningInstance(lumora_test::scaled(std::chrono::seconds(3)));
        if (failure)
            std::printf("second failed: %s\n", qPrintable(*failure));
        else
            std::printf("second ok\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    auto running = ask();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--copy")
        return runCopy(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
