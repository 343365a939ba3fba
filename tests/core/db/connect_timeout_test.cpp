#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/db/attachment.h"
#include "core/db/error.h"

namespace vivi::db {
namespace {

// A server address that takes the connection and then never answers, as a server that
// hangs or a network that drops packets does.
class ServidorMudo {
public:
    ServidorMudo() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        puerto_ = ntohs(a.sin_port);
    }
    ~ServidorMudo() { close(fd_); }
    int puerto() const { return puerto_; }

private:
    int fd_ = -1;
    int puerto_ = 0;
};

TEST(ConnectTimeout, AServerThatNeverAnswersFailsTheAttachInSeconds) {
    ServidorMudo mudo;
    ConnectParams p;
    p.database = "127.0.0.1/" + std::to_string(mudo.puerto()) + ":/tmp/nadie.fdb";
    p.password = "qeltravin";
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(Attachment::Attach(p), DbError);
    // The client's own default would wait three minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vivi::db
