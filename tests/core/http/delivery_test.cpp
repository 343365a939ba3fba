// What becomes of an answer whose client stops taking it: what the kernel took whole is left
// to it to deliver, what it could not take is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/conexion_cruda.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;

// A POST of the test method Echo whose answer repeats its body of `n` letters.
std::string EcoDe(std::size_t n) {
    const std::string cuerpo = "\"" + std::string(n, 'a') + "\"";
    return "POST /cloud/service/TVivizodOvo/%22Echo%22/ HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
}

bool EsEcoEntero(const std::string& respuesta, std::size_t n) {
    return respuesta.starts_with("HTTP/1.1 200 ") &&
           respuesta.ends_with("\r\n\r\n{\"result\":[\"" + std::string(n, 'a') + "\"]}");
}

// A phone's link stalls just after it sent its call, for longer than the stall time: the
// answer, more than the phone's window holds but all of it in the kernel, reaches it whole
// once it takes it again, and the service has ended the connection meanwhile (the close
// comes after the answer). An answer the kernel could not take whole is dropped at the stall
// time, with the connection, as it was.
TEST(Delivery, AnAnswerTheKernelTookWholeOutlivesAStallAndOneItCouldNotIsDropped) {
    TestServer s([](http::ServerSettings& st) { st.reply_stall_timeout = 1s; });
    const int port = s.server().port();
    constexpr std::size_t kEntero = 64 * 1024;
    ConexionCruda movil(port, "127.0.0.1", 4096);
    ASSERT_TRUE(movil.Saludar());
    ASSERT_TRUE(movil.Escribir(EcoDe(kEntero)));
    // Three answers of 2 MB: more than the kernel takes of one connection whose client reads
    // nothing.
    ConexionCruda sorda(port, "127.0.0.1", 4096);
    ASSERT_TRUE(sorda.Saludar());
    sorda.PlazoEscritura(3s);
    const std::string grande = EcoDe(2'000'000);
    (void)sorda.Escribir(grande + grande + grande);

    // Past the stall time and its next look, with nothing taken.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(EsEcoEntero(movil.LeerRespuesta(5s), kEntero));
    EXPECT_TRUE(movil.CerradaPorElServicio(2s));
    EXPECT_TRUE(sorda.CortadaPorElServicio(2s));
}

// A client that never takes what the kernel holds of its answer does not keep it there: once
// it has taken nothing for the delivery time, the kernel drops it too.
TEST(Delivery, TheKernelDropsAnAnswerNeverTakenAfterTheDeliveryTime) {
    TestServer s([](http::ServerSettings& st) {
        st.reply_stall_timeout = 1s;
        st.reply_delivery_timeout = 1s;
    });
    constexpr std::size_t kLargo = 64 * 1024;
    ConexionCruda sorda(s.server().port(), "127.0.0.1", 4096);
    ASSERT_TRUE(sorda.Saludar());
    ASSERT_TRUE(sorda.Escribir(EcoDe(kLargo)));
    std::this_thread::sleep_for(4s);
    // Its window let nothing whole through but a part of the answer's first record.
    EXPECT_EQ(sorda.LeerRespuesta(3s), "");
}

}  // namespace
}  // namespace vivi::test
