#include <gtest/gtest.h>

#include "support/test_db.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vivi::test::PrepareTestEngine();
    return RUN_ALL_TESTS();
}
