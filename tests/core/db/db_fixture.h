/*
 * Gives the database tests a shared schema and a fixture that attaches a database built from it.
 * Row 1 fills every column, and row 2 has only its key.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/test_db.h"

namespace vivi::db {

// The tiny schema of these tests: every column type the layer converts, 8-bit text.
inline constexpr const char* kTestSchema = R"(
CREATE TABLE ITEM (
    CODE INTEGER NOT NULL PRIMARY KEY,
    NAME VARCHAR(40),
    FLAG CHAR(3),
    BIG BIGINT,
    PRICE DOUBLE PRECISION,
    AMOUNT NUMERIC(15, 2),
    DAY_ DATE,
    STAMP TIMESTAMP,
    NOTES BLOB SUB_TYPE TEXT
);
INSERT INTO ITEM (CODE, NAME, FLAG, BIG, PRICE, AMOUNT, DAY_, STAMP, NOTES)
VALUES (1, 'Habitación doble', 'S', 9000000000, 12.5, 1234.56, '2024-03-15',
        '2024-03-15 13:45:30', 'Línea uno');
INSERT INTO ITEM (CODE) VALUES (2);
CREATE GENERATOR GEN_ITEM;
)";

class DbTest : public testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each test gets its own database made from
    // kTestSchema and attached before the test body runs.
    DbTest()
        : attachment_(
              Attachment::Attach(test::TestConnect(test::MakeDatabaseFromSql(kTestSchema)))) {}

    // Holds two ITEM rows when a test starts, which is why the tests expect a count of 2.
    Attachment attachment_;
};

}  // namespace vivi::db
