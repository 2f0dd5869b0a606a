// A test main that brings the platform up the way the program does, so that tests see the
// application object, its title and its exception handling.
#pragma once

#include "Forms.h"

#include <QtTest>

#define KELVORN_APPLICATION_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TApplication application(argc, argv);                                                                          \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
