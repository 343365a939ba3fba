#include <gtest/gtest.h>

#include "core/app/leak_check.h"
#include "core/db/engine_shutdown.h"
#include "support/test_db.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vivi::test::PrepareTestEngine();
    const int result = RUN_ALL_TESTS();
    // The engine's threads end here, not in exit() while the leak check runs.
    vivi::db::ShutdownEngine();
    vivi::RunLeakCheckNow();
    return result;
}
