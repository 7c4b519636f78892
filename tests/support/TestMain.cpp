#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Every test binary runs with the application object the server's code expects to exist.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("26.8.14"));
    return RUN_ALL_TESTS();
}
