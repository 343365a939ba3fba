// Prints how many attachments other than its own a database has open (all processes of
// the same engine mode see each other's): the soak run samples the service's with it.
//   vivi_bench_monitor --db FILE
#include <cstdio>
#include <exception>
#include <string>

#include "comun/motor.h"
#include "core/db/query.h"
#include "core/db/transaction.h"

namespace {

constexpr std::string_view kAdjuntos =
    "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--db") {
        std::fprintf(stderr, "usage: vivi_bench_monitor --db FILE\n");
        return 2;
    }
    try {
        vivi::bench::PrepararMotor();
        auto a = vivi::db::Attachment::Attach(vivi::bench::Conexion(argv[2]));
        vivi::db::Transaction tx(a);
        vivi::db::Query q(tx);
        q.Add(kAdjuntos);
        q.Open();
        std::printf("%d\n", q.get<int>("N"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vivi_bench_monitor: %s\n", e.what());
        return 1;
    }
    return 0;
}
