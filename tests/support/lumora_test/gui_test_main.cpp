#include <QGuiApplication>

#include <gtest/gtest.h>

// main() of the view tests: a QGuiApplication on the display the test wrapper provides.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
