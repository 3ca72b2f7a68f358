#pragma once
// main() of the test programs whose workers are Qt threads: a core application is made first.
// Include it from exactly one file of such a program.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
