#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vivi {
class Logger;
}

namespace vivi::db {

class Query;
class Transaction;

// What a write that answers a number (a reservation's locator or number, a client's code)
// gives so that a commit whose answer was lost (CommitAnswerLost) can be told stored or
// not before the caller answers.
struct CommitCheck {
    // The write, for the log: "la reserva 220 (localizador ABC123)".
    std::string what;
    // Whether the write is stored: a query by the number or locator it wrote, run on a
    // fresh attachment to the same database.
    std::function<bool(Transaction&)> stored;
};

// A check that finds the write by a row: `select` (with :parameters, set by `set`) returns a
// row once the write is stored.
CommitCheck RowCheck(std::string what, std::string select, std::function<void(Query&)> set);

// Commits tx. When the connection fails during the commit (its answer lost) and a check is
// given, the check runs on a fresh attachment, in a transaction that waits for a commit the
// server may still be finishing:
// - found: returns as after a commit that succeeded (a warning line tells what happened);
// - not found: throws the commit's error, as for any commit that failed;
// - it cannot be found out (the server still out of reach): writes a level-2 line saying
//   that the write may have been stored, and throws the commit's error.
// Without a check a lost answer gets the same level-2 line. Any other failure of the commit
// is thrown as it came.
void CommitChecked(Transaction& tx, const CommitCheck* check, Logger& log);

// How long the check waits for a commit that the server is still finishing, and for the
// answers of a server that no longer answers.
inline constexpr std::chrono::seconds kCommitCheckWait{10};

}  // namespace vivi::db
