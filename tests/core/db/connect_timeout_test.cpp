/*
 * Checks that an attach to a server that accepts the connection but never answers fails within
 * seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "support/servidor_mudo.h"

namespace vivi::db {
namespace {

TEST(ConnectTimeout, AServerThatNeverAnswersFailsTheAttachInSeconds) {
    test::ServidorMudo mudo;
    ConnectParams p;
    // The "host/port:path" form sends the attach to the silent server's port.
    p.database = "127.0.0.1/" + std::to_string(mudo.puerto()) + ":/tmp/nadie.fdb";
    p.password = "qeltravin";
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(Attachment::Attach(p), DbError);
    // The client's own default would wait three minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vivi::db
