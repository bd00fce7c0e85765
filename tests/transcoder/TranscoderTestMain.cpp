// The transcoder tests run with a Qt core application so that work posted to the main queue
// (the info message) can be delivered while a test waits.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
