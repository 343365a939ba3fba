#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "core/db/script.h"
#include "db_fixture.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;

bool ServerListening() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A folder that the server, which runs as its own user, can write; removed afterwards.
class ServerFolder {
  public:
    ServerFolder() {
        std::string pattern = (fs::temp_directory_path() / "vivi-fbserver-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::permissions(path_, fs::perms::all);
    }
    ~ServerFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(FirebirdServer, CreatesAndQueriesADatabaseOverTcp) {
    if (!ServerListening()) {
        // CI starts the server before the tests: there a missing server is a failure.
        if (std::getenv("CI")) FAIL() << "No Firebird server on localhost:3050";
        GTEST_SKIP() << "No Firebird server on localhost:3050; scripts/start-firebird-server.sh "
                        "starts one";
    }
    ServerFolder folder;
    ConnectParams params;
    params.database = "localhost:" + (folder.path() / "remote.fdb").string();
    params.user = "SYSDBA";
    params.password = "qeltravin";
    {
        auto created = Attachment::Create(params);
        RunScript(created, kTestSchema);
    }
    AttachmentPool pool(params, 2);
    auto lease = pool.Acquire();
    Transaction tr(*lease);
    Query q(tr);
    q.Add("SELECT NAME, MON$REMOTE_PROTOCOL AS PROTOCOL FROM ITEM");
    q.Add("CROSS JOIN MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Add("AND CODE = :CODE").SetInteger("CODE", 1);
    q.Open();
    EXPECT_EQ(q.get<std::string>("NAME"), "Habitación doble");
    EXPECT_EQ(q.get<std::string>("PROTOCOL").substr(0, 3), "TCP");
}

TEST(FirebirdServer, WrongPasswordIsRefused) {
    if (!ServerListening()) GTEST_SKIP() << "No Firebird server on localhost:3050";
    ConnectParams params;
    params.database = "localhost:/nonexistent/x.fdb";
    params.password = "not-the-password";
    EXPECT_THROW(Attachment::Attach(params), DbError);
}

}  // namespace
}  // namespace vivi::db
