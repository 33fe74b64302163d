#pragma once

// Waiting for something the event loop brings, as GoogleTest checks. QTestLib's QTRY_* macros report a timeout to
// QTestLib's own run, which a GoogleTest program never starts: their failures are lost and the test passes.

#include <gtest/gtest.h>

#include <QTest>

/// Lets events run until `condition` holds, at most `timeoutMs` milliseconds; fails (as ASSERT_TRUE) when it never
/// does.
#define KELVANE_ASSERT_WITHIN(condition, timeoutMs)                                                                    \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs))                              \
        << "still false after " << (timeoutMs) << " ms: " #condition

/// Lets events run until `actual` equals `expected`, at most `timeoutMs` milliseconds, then checks them as ASSERT_EQ
/// does, so that a failure shows both values.
#define KELVANE_ASSERT_EQ_WITHIN(actual, expected, timeoutMs)                                                          \
    do {                                                                                                               \
        static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); }, timeoutMs));                         \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                                               \
    } while (false)
