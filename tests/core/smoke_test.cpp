/*
 * Loads a program image at 0x8000, runs it and expects a halt, 55 in userBank[0] and the host's
 * no-handler message.
 */
#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

using namespace nimbrel;
using namespace nimbrel::test;

TEST(Smoke, ProgramRunsToOsExit) {
    TestMachine t;
    t.loadImage("exit_sum", 0x8000);
    t.startAt(0x8000);
    t.run();
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().userBank[0], 55u);
    EXPECT_NE(t.host.standard().find("OS_EXIT with no handler - Halt!"), std::string::npos);
}
