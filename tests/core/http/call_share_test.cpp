// The workers shared among clients: a group of addresses alone leaves the kept workers to
// the others, the /64s of one /48 are one group, calls of proven sessions go first and have
// workers of their own, the calls that wait start in their turn, one that waits too long
// is answered busy, and slow calls from many groups leave a client of short calls a kept
// worker.
#include "core/http/call_share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vivi::http {
namespace {

using namespace std::chrono_literals;

// Calls entered by name, each noting its name when it starts after waiting or is answered
// busy; the share's time is the test's.
class Llamadas {
  public:
    explicit Llamadas(std::size_t calls, CallShare::Clock::duration wait = 5s)
        : share_(calls, wait) {}

    // True when the call runs at once.
    bool Entra(const std::string& address, const std::string& nombre, bool proven = false,
               bool may_cut = true) {
        const auto e = share_.Enter(
            address, proven, may_cut,
            [this, nombre] {
                return CallShare::Call([this, nombre](std::optional<CallShare::Ticket> ticket) {
                    if (ticket) {
                        empezadas_.push_back(nombre);
                        enCurso_[nombre] = *ticket;
                    } else {
                        ocupadas_.push_back(nombre);
                    }
                });
            },
            ahora_);
        if (e.ticket) enCurso_[nombre] = *e.ticket;
        return e.ticket.has_value();
    }
    // n calls named address#0, address#1...: how many of them run at once.
    int Entran(const std::string& address, int n, bool proven = false) {
        int ahora = 0;
        for (int i = 0; i < n; ++i)
            ahora += Entra(address, address + "#" + std::to_string(i), proven);
        return ahora;
    }
    // The named call ends: the names of the calls that start.
    std::vector<std::string> Sale(const std::string& nombre) {
        empezadas_.clear();
        const auto it = enCurso_.find(nombre);
        EXPECT_NE(it, enCurso_.end()) << nombre << " is not running";
        if (it == enCurso_.end()) return {};
        const CallShare::Ticket ticket = it->second;
        enCurso_.erase(it);
        Empezar(share_.Leave(ticket, ahora_));
        return empezadas_;
    }
    // The running calls on threads beside the readers.
    int AlLado() const {
        int n = 0;
        for (const auto& [nombre, ticket] : enCurso_) n += ticket.beside();
        return n;
    }
    // Time passes: the names answered busy, and those that start meanwhile.
    std::pair<std::vector<std::string>, std::vector<std::string>> Pasan(
        CallShare::Clock::duration d) {
        ahora_ += d;
        empezadas_.clear();
        ocupadas_.clear();
        auto e = share_.Expire(ahora_);
        for (auto& call : e.busy) call(std::nullopt);
        Empezar(std::move(e.start));
        esperan_ = e.waiting;
        return {ocupadas_, empezadas_};
    }
    bool Esperan() const { return esperan_; }
    // Of the running calls, those whose names start with `prefijo`.
    int EnCursoDe(const std::string& prefijo) const {
        int n = 0;
        for (const auto& [nombre, t] : enCurso_) n += nombre.starts_with(prefijo);
        return n;
    }
    CallShare& share() { return share_; }
    std::optional<CallShare::Ticket> ticket(const std::string& nombre) const {
        const auto it = enCurso_.find(nombre);
        if (it == enCurso_.end()) return std::nullopt;
        return it->second;
    }
    CallShare::Clock::time_point ahora() const { return ahora_; }
    // The running calls with a time limit.
    std::vector<std::string> Cortadas() const {
        std::vector<std::string> r;
        for (const auto& [nombre, t] : enCurso_)
            if (t.cut()) r.push_back(nombre);
        return r;
    }

  private:
    void Empezar(std::vector<CallShare::Started> started) {
        for (auto& s : started) s.call(s.ticket);
    }

    CallShare share_;
    CallShare::Clock::time_point ahora_ = CallShare::Clock::now();
    std::map<std::string, CallShare::Ticket> enCurso_;
    std::vector<std::string> empezadas_, ocupadas_;
    bool esperan_ = false;
};

std::string Una64(int i) { return "2001:db8:48:" + std::to_string(i) + "::1"; }

TEST(CallShareTest, TheServerRunsWorkersOfEachKindBesideThoseSetToRunCalls) {
    struct Caso {
        std::size_t set, calls, io, kept, proven;
    };
    for (const Caso c : {Caso{0, 1, 1, 2, 2}, Caso{1, 1, 1, 2, 2}, Caso{4, 4, 1, 2, 2},
                         Caso{8, 8, 1, 2, 2}, Caso{9, 9, 2, 4, 4}, Caso{16, 16, 2, 4, 4}}) {
        SCOPED_TRACE(c.set);
        const auto w = CallShare::For(c.set);
        EXPECT_EQ(w.calls, c.calls);
        EXPECT_EQ(w.io, c.io);
        EXPECT_EQ(w.kept, c.kept);
        EXPECT_EQ(w.proven, c.proven);
        EXPECT_EQ(w.readers(), c.calls + c.io);
        EXPECT_EQ(w.beside(), c.kept + c.proven);
    }
}

// The readers run as many calls as the workers set, never more: the others run beside them,
// so one reader is always free for handshakes and requests.
TEST(CallShareTest, CallsBeyondTheWorkersSetRunBesideTheReaders) {
    Llamadas l(4);
    for (int i = 0; i < 40; ++i) l.Entra("10.0.1." + std::to_string(i), "v" + std::to_string(i));
    EXPECT_EQ(l.AlLado(), 1) << "the kept one";
    EXPECT_TRUE(l.Entra("192.0.2.9", "p0", true));
    EXPECT_TRUE(l.Entra("192.0.2.9", "p1", true));
    EXPECT_EQ(l.AlLado(), 3) << "and those of the proven";
    // A reader's call ends: the next that waited runs on a reader.
    EXPECT_EQ(l.Sale("v0"), std::vector<std::string>{"v5"});
    EXPECT_EQ(l.AlLado(), 3);
    // A call beside ends while the readers are all in calls: the next runs beside.
    EXPECT_EQ(l.Sale("v4"), std::vector<std::string>{"v6"});
    EXPECT_EQ(l.AlLado(), 3);
    // The end of a proven call starts nothing while the unproven run all theirs.
    EXPECT_TRUE(l.Sale("p0").empty());
}

// Alone, an address runs as many calls as the workers set to run them; one that comes then
// finds a kept one at once, and a call of a proven session one of its own.
TEST(CallShareTest, AnAddressAloneRunsTheWorkersSetAndOthersStillFindOne) {
    for (const int set : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(set);
        Llamadas l(set);
        EXPECT_EQ(l.Entran("192.0.2.1", 40), set);
        EXPECT_TRUE(l.Entra("192.0.2.2", "b"));
        EXPECT_TRUE(l.Entra("192.0.2.3", "p", true));
    }
}

TEST(CallShareTest, WaitingCallsStartInTheirOrderAsTheAddressesCallsEnd) {
    Llamadas l(8);
    ASSERT_EQ(l.Entran("a", 11), 8);
    EXPECT_EQ(l.Sale("a#0"), std::vector<std::string>{"a#8"});
    EXPECT_EQ(l.Sale("a#1"), std::vector<std::string>{"a#9"});
    EXPECT_EQ(l.Sale("a#2"), std::vector<std::string>{"a#10"});
    EXPECT_TRUE(l.Sale("a#3").empty());
    // A later call waits behind none once the queue is empty.
    EXPECT_TRUE(l.Entra("a", "a#11"));
}

// While other groups have calls, the workers set are split evenly: the group that held them
// gets no further start until it is within its part, and gets its whole part back once the
// others have ended.
TEST(CallShareTest, ActiveGroupsSplitTheWorkersAndThePartComesBack) {
    Llamadas l(8);
    ASSERT_EQ(l.Entran("a", 12), 8);
    ASSERT_TRUE(l.Entra("b", "b#0"));
    // Two groups: 4 each. "a" runs 8, so its ends start nothing until it runs 3.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(l.Sale("a#" + std::to_string(i)).empty()) << i;
    EXPECT_EQ(l.Sale("a#4"), std::vector<std::string>{"a#8"});
    EXPECT_TRUE(l.Entra("b", "b#1"));
    ASSERT_TRUE(l.Entra("c", "c#0"));
    // Three groups: 2 each; "b" may not start a third.
    EXPECT_FALSE(l.Entra("b", "b#2"));
    // "c" ends: 4 each again, and "b" starts its third at once.
    EXPECT_EQ(l.Sale("c#0"), std::vector<std::string>{"b#2"});
    // "b" ends its calls: "a" alone again, back to 8 at once.
    EXPECT_TRUE(l.Sale("b#0").empty());
    EXPECT_TRUE(l.Sale("b#1").empty());
    EXPECT_EQ(l.Sale("b#2"), (std::vector<std::string>{"a#9", "a#10", "a#11"}));
    EXPECT_EQ(l.EnCursoDe("a#"), 7);
    EXPECT_TRUE(l.Entra("a", "a#12"));
    EXPECT_FALSE(l.Entra("a", "a#13"));
}

// 250 /64s of one /48 are one group: together they run what one address would, a client at
// another address finds a worker at once and then has half, and the /64s take their turns.
TEST(CallShareTest, The64sOfOne48ShareOneGroupsPart) {
    Llamadas l(8);
    int aLaVez = 0;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 250; ++i)
            aLaVez += l.Entra(Una64(i), "h" + std::to_string(i) + "_" + std::to_string(k));
    EXPECT_EQ(aLaVez, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(l.EnCursoDe("h" + std::to_string(i) + "_"), 1) << i;
    EXPECT_TRUE(l.Entra("192.0.2.7", "v4#0"));
    l.Pasan(100ms);
    // Two groups: the /48 starts nothing more until it runs fewer than 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(l.Sale("h" + std::to_string(i) + "_0").empty()) << i;
    EXPECT_EQ(l.Sale("h4_0"), std::vector<std::string>{"h8_0"});
    EXPECT_TRUE(l.Entra("192.0.2.7", "v4#1"));
    // Each end of the /48's starts the next /64 that has had no worker yet.
    EXPECT_EQ(l.Sale("h5_0"), std::vector<std::string>{"h9_0"});
    EXPECT_EQ(l.Sale("h6_0"), std::vector<std::string>{"h10_0"});
    // Another /48 is a group of its own: a third group, it runs at once beside them.
    EXPECT_TRUE(l.Entra("2001:db8:49::1", "otra48"));
}

// A worker that comes free goes to the waiting group that has had the least worker time:
// a client that calls now and then goes before groups that have kept theirs busy, though
// they waited longer, and those take turns as their calls end. (Calls that may not be cut
// short, of groups whose calls are slow: the kept workers are no one's here.)
TEST(CallShareTest, AQuietClientGoesBeforeGroupsThatKeptTheirWorkersBusy) {
    Llamadas l(2, 1min);
    const auto entra = [&l](const std::string& g, int i) {
        return l.Entra(g, g + "#" + std::to_string(i), false, false);
    };
    ASSERT_TRUE(entra("a", 0));
    ASSERT_TRUE(entra("b", 0));
    ASSERT_FALSE(entra("c", 0));
    ASSERT_FALSE(entra("d", 0));
    for (const std::string g : {"a", "b", "c"}) ASSERT_FALSE(entra(g, 1));
    l.Pasan(3s);
    EXPECT_EQ(l.Sale("a#0"), std::vector<std::string>{"c#0"});
    l.Pasan(3s);
    EXPECT_EQ(l.Sale("b#0"), std::vector<std::string>{"d#0"});
    ASSERT_FALSE(entra("quieto", 0));
    l.Pasan(3s);
    // "a" and "b" have had 3 and 6 s of a worker; the quiet client none.
    EXPECT_EQ(l.Sale("c#0"), std::vector<std::string>{"quieto#0"});
    l.Pasan(3s);
    EXPECT_EQ(l.Sale("quieto#0"), std::vector<std::string>{"a#1"});
    EXPECT_EQ(l.Sale("d#0"), std::vector<std::string>{"b#1"});
}

// However many unproven addresses wait, a proven call runs at once while the workers kept
// for the proven (or for anyone) are free, and otherwise takes the next worker that comes
// free.
TEST(CallShareTest, ProvenCallsNeverWaitBehindUnprovenOnes) {
    Llamadas l(8);
    int aLaVez = 0;
    for (int i = 0; i < 250; ++i) aLaVez += l.Entran("10.0.0." + std::to_string(i), 4);
    EXPECT_EQ(aLaVez, 9) << "the workers set and one of the kept";
    EXPECT_TRUE(l.Entra("192.0.2.9", "motor#0", true));
    EXPECT_TRUE(l.Entra("192.0.2.10", "personal#0", true));
    EXPECT_TRUE(l.Entra("192.0.2.9", "motor#1", true)) << "the other kept one";
    EXPECT_FALSE(l.Entra("192.0.2.9", "motor#2", true));
    EXPECT_FALSE(l.Entra("192.0.2.10", "personal#1", true));
    // Unproven ends: the proven go first, each group in its turn.
    EXPECT_EQ(l.Sale("10.0.0.0#0"), std::vector<std::string>{"motor#2"});
    EXPECT_EQ(l.Sale("10.0.0.1#0"), std::vector<std::string>{"personal#1"});
    // Proven ends with none of theirs waiting: the unproven get back what they had.
    EXPECT_EQ(l.Sale("motor#0").size(), 1u);
    EXPECT_EQ(l.Sale("personal#0").size(), 1u);
    EXPECT_EQ(l.EnCursoDe("10.0.0."), 9);
    // One group of proven calls alone runs as many as the workers set, never the workers
    // kept for the others.
    Llamadas solo(8);
    EXPECT_EQ(solo.Entran("192.0.2.9", 20, true), 8);
    EXPECT_TRUE(solo.Entra("192.0.2.10", "otro", true));
}

// Slow calls from any number of groups hold the workers set and one kept worker, each there
// for its time limit at most; a client of short calls (one answered quickly within the last
// minute) finds the other at once, call after call, however long the slow calls run.
TEST(CallShareTest, SlowCallsFromManyGroupsLeaveAKeptWorkerToAClientOfShortCalls) {
    for (const int grupos : {10, 64, 250}) {
        SCOPED_TRACE(grupos);
        Llamadas l(8, 1min);
        ASSERT_TRUE(l.Entra("192.0.2.50", "motor#0"));
        l.Pasan(100ms);
        ASSERT_TRUE(l.Sale("motor#0").empty());
        int aLaVez = 0;
        for (int i = 0; i < grupos; ++i) aLaVez += l.Entran("10.0.0." + std::to_string(i), 4);
        EXPECT_EQ(aLaVez, 9);
        const auto cortadas = l.Cortadas();
        ASSERT_EQ(cortadas.size(), 1u) << "a stranger on a kept worker has a time limit";
        for (int i = 1; i <= 50; ++i) {
            const std::string motor = "motor#" + std::to_string(i);
            ASSERT_TRUE(l.Entra("192.0.2.50", motor)) << i;
            EXPECT_FALSE(l.ticket(motor)->cut() && l.ticket(motor)->until() < l.ahora())
                << "cut short only past its own limit";
            l.Pasan(100ms);
            EXPECT_TRUE(l.Sale(motor).empty()) << i;
            l.Pasan(100ms);
        }
        // The limited one was cut at its time and ends: the next stranger takes it, never
        // the groups whose calls were slow.
        const auto siguiente = l.Sale(cortadas[0]);
        ASSERT_EQ(siguiente.size(), 1u);
        const std::string grupo = cortadas[0].substr(0, cortadas[0].find('#') + 1);
        EXPECT_FALSE(siguiente[0].starts_with(grupo));
        EXPECT_EQ(l.Cortadas(), siguiente);
    }
}

// The kept workers go to a group with no call running, and to one that has run a slow call
// within the last minute not at all; a stranger takes one only for a call that may be cut
// short and only while another stays free.
TEST(CallShareTest, WhoMayTakeAKeptWorker) {
    Llamadas l(2);
    ASSERT_TRUE(l.Entra("lento", "lento#0"));
    ASSERT_TRUE(l.Entra("a", "a#0"));
    l.Pasan(3s);
    ASSERT_TRUE(l.Sale("lento#0").empty());
    ASSERT_TRUE(l.Entra("b", "b#0"));
    // Workers set taken by "a" and "b".
    EXPECT_FALSE(l.Entra("a", "a#1")) << "a call running";
    EXPECT_FALSE(l.Entra("lento", "lento#1")) << "a slow call within the minute";
    EXPECT_FALSE(l.Entra("escribe", "escribe#0", false, false)) << "may not be cut";
    EXPECT_TRUE(l.Entra("extrano", "extrano#0"));
    EXPECT_TRUE(l.ticket("extrano#0")->cut());
    EXPECT_EQ(l.ticket("extrano#0")->until(), l.ahora() + CallShare::kLong);
    EXPECT_FALSE(l.Entra("otro", "otro#0")) << "the last kept one stays free";
    // A minute on, the slow group is a stranger again; the slow one runs on, so the
    // stranger that waits still finds none.
    l.Pasan(CallShare::kRemember);
    EXPECT_TRUE(l.Sale("extrano#0").empty());
    EXPECT_TRUE(l.Entra("lento", "lento#2"));
}

// Calls of a second or so (a heavy report on a loaded machine) make a group neither a client
// of short calls nor a slow one: it takes a kept worker as a stranger does, and leaves the
// last one to a client of short calls.
TEST(CallShareTest, CallsNeitherShortNorSlowMakeAStranger) {
    Llamadas l(1);
    ASSERT_TRUE(l.Entra("rapido", "rapido#0"));
    l.Pasan(100ms);
    ASSERT_TRUE(l.Sale("rapido#0").empty());
    ASSERT_TRUE(l.Entra("medio", "medio#0"));
    l.Pasan(1s);
    ASSERT_TRUE(l.Sale("medio#0").empty());
    ASSERT_TRUE(l.Entra("otro", "otro#0"));
    EXPECT_TRUE(l.Entra("medio", "medio#1"));
    EXPECT_TRUE(l.ticket("medio#1")->cut());
    EXPECT_FALSE(l.Entra("extrano", "extrano#0"));
    EXPECT_TRUE(l.Entra("rapido", "rapido#1"));
}

// A call that waits its time out is answered busy, in the order the calls came.
TEST(CallShareTest, CallsThatWaitTooLongAreAnsweredBusy) {
    Llamadas l(2, 5s);
    ASSERT_EQ(l.Entran("a", 4), 2);
    EXPECT_TRUE(l.Entra("b", "b#0"));
    EXPECT_FALSE(l.Entra("b", "b#1"));
    l.Pasan(3s);
    EXPECT_TRUE(l.Esperan());
    EXPECT_FALSE(l.Entra("b", "b#2"));
    auto [ocupadas, empezadas] = l.Pasan(2s);
    EXPECT_EQ(ocupadas, (std::vector<std::string>{"a#2", "a#3", "b#1"}));
    EXPECT_TRUE(empezadas.empty());
    EXPECT_TRUE(l.Esperan());
    // "a" ends: "b", now alone, may run both of the workers set.
    EXPECT_TRUE(l.Sale("a#0").empty());
    EXPECT_EQ(l.Sale("a#1"), std::vector<std::string>{"b#2"});
    std::tie(ocupadas, empezadas) = l.Pasan(5s);
    EXPECT_TRUE(ocupadas.empty());
    EXPECT_FALSE(l.Esperan());
}

// A group whose only call was answered busy no longer takes a part of the workers.
TEST(CallShareTest, AGroupAnsweredBusyLeavesItsPartToTheOthers) {
    Llamadas l(8, 5s);
    ASSERT_EQ(l.Entran("a", 8), 8);
    ASSERT_TRUE(l.Entra("b", "b#0"));
    ASSERT_FALSE(l.Entra("c", "c#0"));  // every worker taken
    l.Pasan(3s);
    ASSERT_FALSE(l.Entra("a", "a#8"));
    auto [ocupadas, empezadas] = l.Pasan(2s);
    EXPECT_EQ(ocupadas, std::vector<std::string>{"c#0"});
    // Two groups again: "a" starts its next once it runs fewer than 4, not 2.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(l.Sale("a#" + std::to_string(i)).empty()) << i;
    EXPECT_EQ(l.Sale("a#4"), std::vector<std::string>{"a#8"});
}

// Addresses that come and go are forgotten in bulk, never while their calls run or wait.
TEST(CallShareTest, ManyAddressesComingAndGoingLeaveTheOthersCallsInPlace) {
    Llamadas l(2);
    ASSERT_EQ(l.Entran("2001:db8:50::1", 4), 2);
    for (int i = 0; i < 2000; ++i) {
        const std::string a = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        if (l.Entra(a, a)) {
            l.Sale(a);
        }
    }
    EXPECT_EQ(l.Sale("2001:db8:50::1#0"), std::vector<std::string>{"2001:db8:50::1#2"});
    EXPECT_EQ(l.Sale("2001:db8:50::1#1"), std::vector<std::string>{"2001:db8:50::1#3"});
    // Ticket that belongs to no call: nothing changes.
    EXPECT_TRUE(l.share().Leave(CallShare::Ticket()).empty());
}

}  // namespace
}  // namespace vivi::http
