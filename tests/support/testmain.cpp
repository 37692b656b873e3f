#include <QCoreApplication>
#include <gtest/gtest.h>

// Core tests run inside a QCoreApplication: the pauses of the protocol spin its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
