#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

// Every test binary runs with the application object the server's code expects to exist.
int main(int argc, char** argv)
{
    // A sanitizer starts a helper thread of its own with the process's first new thread; one
    // started here first means tests that count threads count only those of the code under test.
    std::thread([] {}).join();
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("26.8.14"));
    return RUN_ALL_TESTS();
}
