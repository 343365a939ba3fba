// A call's time limit: past it, the call's next request that does work fails with CallCut,
// its transaction still rolls back (nothing it wrote stays), and the attachment serves the
// next call as before.
#include "core/db/call_deadline.h"

#include <chrono>
#include <thread>

#include "db_fixture.h"

namespace vivi::db {
namespace {

using namespace std::chrono_literals;
using CallDeadlineTest = DbTest;

int CountItems(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM");
    q.Open();
    return q.get<int>("N");
}

TEST_F(CallDeadlineTest, PastItsLimitACallsRequestsFailAndWhatItWroteRollsBack) {
    {
        CallDeadline limit(CallDeadline::Clock::now() + 1h);
        EXPECT_EQ(CountItems(attachment_), 2) << "within the limit: runs";
        EXPECT_FALSE(limit.cut());
    }
    {
        CallDeadline limit(CallDeadline::Clock::now() + 200ms);
        Transaction tr(attachment_);
        Query insert(tr);
        insert.Add("INSERT INTO ITEM (CODE) VALUES (:C)").SetInteger("C", 10);
        insert.Execute();
        std::this_thread::sleep_for(250ms);
        Query read(tr);
        read.Add("SELECT COUNT(*) AS N FROM ITEM");
        EXPECT_THROW(read.Open(), CallCut);
        EXPECT_TRUE(limit.cut());
        EXPECT_TRUE(CallDeadline::Cut());
        EXPECT_THROW(tr.Commit(), CallCut) << "a commit does work too";
    }
    // The transaction rolled back as the call left; the thread's next call has no limit.
    EXPECT_FALSE(CallDeadline::Cut());
    EXPECT_EQ(CountItems(attachment_), 2);
}

}  // namespace
}  // namespace vivi::db
