/*
 * Checks that drainNow() runs only the callback set last and does nothing when none is set.
 */
#include <framework/core/protocolpump.h>

#include <gtest/gtest.h>

namespace {

TEST(ProtocolPump, DrainsTheCurrentCallbackOnly)
{
    framework_protocol_pump::drainNow(); // nothing set yet: no effect

    int first = 0;
    int second = 0;
    framework_protocol_pump::setCallback([&first] { ++first; });
    framework_protocol_pump::drainNow();
    framework_protocol_pump::drainNow();
    framework_protocol_pump::setCallback([&second] { ++second; });
    framework_protocol_pump::drainNow();
    // The lambdas refer to locals of this test, so none may stay set after it.
    framework_protocol_pump::setCallback(nullptr);
    framework_protocol_pump::drainNow();

    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

}
