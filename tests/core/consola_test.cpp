#include "core/log/consola.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;

// Standard error a pipe whose reader has gone (SIGPIPE ignored, as the service runs), then
// a file again, as after a full disk has room once more: the line that could not be written
// is lost, and the next one reaches the file.
TEST(Consola, ALineThatCannotBeWrittenLosesOnlyItself) {
    test::TempDir dir;
    const fs::path fichero = dir.path() / "consola.txt";
    const auto senal = std::signal(SIGPIPE, SIG_IGN);
    const int guardado = ::dup(STDERR_FILENO);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    ::close(tubo[0]);
    ::dup2(tubo[1], STDERR_FILENO);
    ::close(tubo[1]);
    EscribirConsola("perdida");
    const int fd = ::open(fichero.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    EscribirConsola("escrita");
    ::dup2(guardado, STDERR_FILENO);
    ::close(guardado);
    std::signal(SIGPIPE, senal);
    EXPECT_EQ(test::LeerFichero(fichero), "escrita\n");
}

}  // namespace
}  // namespace vivi
