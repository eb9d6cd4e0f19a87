#pragma once
// The Qt test main (qttestmain.cpp) runs every test offscreen in temporary user
// folders. Tests that show message boxes answer them through MsgBox::setHook.
#include <QString>

// The temporary folder the test main made for this run.
QString TestRunFolder();

#include <QTest>
#include <gtest/gtest.h>

// Waits, with events running, until cond holds or timeoutMs has passed, then checks it
// through GoogleTest. (Qt's QTRY_ macros report to QTest's own log, which GoogleTest
// never reads, so a failure there would pass silently.)
#define EXPECT_EVENTUALLY_WITH_TIMEOUT(cond, timeoutMs)                                            \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return static_cast<bool>(cond); }, (timeoutMs));             \
        EXPECT_TRUE(cond) << "still false after " << (timeoutMs) << " ms";                         \
    } while (0)
#define EXPECT_EVENTUALLY(cond) EXPECT_EVENTUALLY_WITH_TIMEOUT(cond, 5000)
#define EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(a, b, timeoutMs)                                         \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return (a) == (b); }, (timeoutMs));                          \
        EXPECT_EQ(a, b) << "still different after " << (timeoutMs) << " ms";                       \
    } while (0)
#define EXPECT_EVENTUALLY_EQ(a, b) EXPECT_EVENTUALLY_EQ_WITH_TIMEOUT(a, b, 5000)
