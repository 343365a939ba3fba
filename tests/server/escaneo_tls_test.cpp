// The listener as an outside scanner sees it: only TLS 1.2 and 1.3, and no weak suite.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "support/web_fixture.h"

namespace vivi {
namespace {

// Runs the command through the shell and returns all it wrote to standard output; a failed popen
// gives an empty string, which then fails the counts below.
std::string Ejecutar(const std::string& orden) {
    std::unique_ptr<FILE, int (*)(FILE*)> tubo(::popen(orden.c_str(), "r"), ::pclose);
    std::string salida;
    if (!tubo) return salida;
    std::array<char, 4096> trozo;
    // fread returns 0 at end of output or on error, which ends the loop.
    while (size_t n = std::fread(trozo.data(), 1, trozo.size(), tubo.get()))
        salida.append(trozo.data(), n);
    return salida;
}

// command -v exits with 0 only when sslscan is on the PATH.
bool HaySslscan() { return std::system("command -v sslscan >/dev/null 2>&1") == 0; }

TEST(EscaneoTls, OnlyTls12And13WithStrongSuites) {
    if (!HaySslscan()) {
        // With CI set in the environment a missing sslscan fails the test instead of skipping it.
        if (std::getenv("CI")) FAIL() << "sslscan is missing (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << "sslscan is not installed; scripts/install-deps.sh installs it";
    }
    test::WebFixture web;
    web.Publish({});
    web.Start();
    const std::string salida =
        Ejecutar("sslscan --no-colour --no-heartbleed --no-compression --no-groups 127.0.0.1:" +
                 std::to_string(web.port()) + " 2>&1");

    // Protocol lines: "TLSv1.2   enabled".
    const std::regex protocolo(R"(^(SSLv2|SSLv3|TLSv1\.[0-3])\s+(enabled|disabled))");
    // Cipher lines: "Preferred TLSv1.2  256 bits  ECDHE-RSA-AES256-GCM-SHA384  Curve ...".
    const std::regex suite(R"(^(Preferred|Accepted)\s+(\S+)\s+(\d+) bits\s+(\S+))");
    // Matched anywhere in the suite name; the anchored -SHA$ catches names ending in plain SHA,
    // such as ECDHE-RSA-AES256-SHA, but not -SHA256 or -SHA384.
    const std::regex debil("RC4|DES|NULL|EXP|MD5|anon|ADH|AECDH|PSK|SRP|IDEA|SEED|CBC|-SHA$");
    int protocolos = 0, suites = 0;
    std::istringstream lineas(salida);
    for (std::string l; std::getline(lineas, l);) {
        std::smatch m;
        if (std::regex_search(l, m, protocolo)) {
            ++protocolos;
            // A protocol must be enabled exactly when it is TLSv1.2 or TLSv1.3.
            const bool permitido = m[1] == "TLSv1.2" || m[1] == "TLSv1.3";
            EXPECT_EQ(m[2] == "enabled", permitido) << l;
        } else if (std::regex_search(l, m, suite)) {
            ++suites;
            EXPECT_TRUE(m[2] == "TLSv1.2" || m[2] == "TLSv1.3") << l;
            EXPECT_GE(std::stoi(m[3]), 128) << l;
            EXPECT_FALSE(std::regex_search(m[4].str(), debil)) << l;
        }
    }
    // SSLv2, SSLv3 and TLSv1.0 to 1.3 make six lines, so each must be reported once.
    EXPECT_EQ(protocolos, 6) << salida;
    EXPECT_GT(suites, 0) << salida;
}

}  // namespace
}  // namespace vivi
