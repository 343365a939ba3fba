// The workers shared among client addresses: one address alone keeps one in eight free for
// the others, an address that comes always gets one, and the calls that wait start in
// their order as soon as the shares leave room.
#include "core/http/call_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vivi::http {
namespace {

// Calls entered from addresses, each noting its name when it starts from a queue.
class Llamadas {
  public:
    explicit Llamadas(std::size_t workers) : share_(workers) {}

    // True when the call may run at once.
    bool Entra(const std::string& address, const std::string& nombre) {
        return share_.Enter(address, [this, nombre] {
            return CallShare::Call([this, nombre] { empezadas_.push_back(nombre); });
        });
    }
    // Its address's call ended; the names of the calls that start now.
    std::vector<std::string> Sale(const std::string& address) {
        empezadas_.clear();
        for (auto& call : share_.Leave(address)) call();
        return empezadas_;
    }
    // n calls of the address; how many of them may run at once.
    int Entran(const std::string& address, int n) {
        int ahora = 0;
        for (int i = 0; i < n; ++i) ahora += Entra(address, address + std::to_string(i));
        return ahora;
    }

  private:
    CallShare share_;
    std::vector<std::string> empezadas_;
};

TEST(CallShareTest, OneAddressAloneLeavesOneWorkerInEight) {
    struct Caso {
        std::size_t workers;
        int alone;
    };
    for (const Caso c : {Caso{1, 1}, Caso{2, 1}, Caso{4, 3}, Caso{8, 7}, Caso{16, 14}}) {
        SCOPED_TRACE(c.workers);
        Llamadas l(c.workers);
        EXPECT_EQ(l.Entran("a", 40), c.alone);
        // Another address finds a worker at once, however many wait at the first.
        EXPECT_TRUE(l.Entra("b", "b0"));
    }
}

TEST(CallShareTest, WaitingCallsStartInTheirOrderAsTheAddressesCallsEnd) {
    Llamadas l(8);
    ASSERT_EQ(l.Entran("a", 10), 7);
    EXPECT_EQ(l.Sale("a"), std::vector<std::string>{"a7"});
    EXPECT_EQ(l.Sale("a"), std::vector<std::string>{"a8"});
    EXPECT_EQ(l.Sale("a"), std::vector<std::string>{"a9"});
    EXPECT_TRUE(l.Sale("a").empty());
    // A later call waits behind none once the queue is empty.
    EXPECT_TRUE(l.Entra("a", "a10"));
}

// While another address has calls, the workers not kept are split evenly: the address that
// held them gets no further start until it is within its share, and gets its whole share
// back once the other has ended.
TEST(CallShareTest, ActiveAddressesSplitTheWorkersAndTheShareComesBack) {
    Llamadas l(8);
    ASSERT_EQ(l.Entran("a", 10), 7);
    ASSERT_TRUE(l.Entra("b", "b0"));
    ASSERT_TRUE(l.Entra("b", "b1"));
    EXPECT_TRUE(l.Entra("c", "c0"));
    // Three addresses: 2 each. "a" runs 7, so its ends start nothing until it runs 1.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(l.Sale("a").empty()) << i;
    EXPECT_EQ(l.Sale("a"), std::vector<std::string>{"a7"});
    // "c" ends: 3 each now, and one more of "a" starts at once.
    EXPECT_EQ(l.Sale("c"), std::vector<std::string>{"a8"});
    EXPECT_TRUE(l.Entra("b", "b2"));
    EXPECT_FALSE(l.Entra("b", "b3"));
    EXPECT_EQ(l.Sale("b"), std::vector<std::string>{"b3"});
    // "b" ends its calls: "a" alone again, back to 7 at once.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(l.Sale("b").empty()) << i;
    EXPECT_EQ(l.Sale("b"), std::vector<std::string>{"a9"});
    EXPECT_EQ(l.Entran("a", 5), 3);
}

// An address's end that was never entered (or already left) changes nothing.
TEST(CallShareTest, AnUnknownLeaveChangesNothing) {
    Llamadas l(4);
    ASSERT_EQ(l.Entran("a", 4), 3);
    EXPECT_TRUE(l.Sale("x").empty());
    EXPECT_FALSE(l.Entra("a", "a4"));
    EXPECT_EQ(l.Sale("a"), std::vector<std::string>{"a3"});
}

}  // namespace
}  // namespace vivi::http
