// Each test on graphics opened afresh on the headless backend, as a fresh
// process opens it (headless::openGraphics), for the tests of drawing and
// keys; as keyscript.h is the one way to script keys.
#ifndef KORVEL_TESTS_FRESHGRAPHICS_H
#define KORVEL_TESTS_FRESHGRAPHICS_H

#include <gtest/gtest.h>

#include "graphics.h"
#include "headless.h"

class FreshGraphics : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(korvel::headless::openGraphics(), grOk); }
};

#endif
