#include "tests/common/TemporaryHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // Before the module loads: its processors create their cache folder under HOME.
    const TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
