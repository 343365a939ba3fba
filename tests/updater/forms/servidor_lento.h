#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <string>
#include <thread>

namespace vivi::test {

// A file server on loopback that sends every file as `tamano` bytes in pieces of `trozo`
// with a pause after each, so that a download lasts long enough to be watched and cut off.
class ServidorLento {
  public:
    ServidorLento(std::size_t tamano, std::size_t trozo, std::chrono::milliseconds pausa)
        : tamano_(tamano),
          trozo_(trozo),
          pausa_(pausa),
          aceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          hilo_([this] { Servir(); }) {}
    ~ServidorLento() {
        parar_ = true;
        // Wakes the blocking accept.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket despertador(io);
        boost::system::error_code ec;
        despertador.connect(aceptor_.local_endpoint(), ec);
        hilo_.join();
    }
    ServidorLento(const ServidorLento&) = delete;
    ServidorLento& operator=(const ServidorLento&) = delete;

    std::string Url(const std::string& archivo) const {
        return "http://127.0.0.1:" + std::to_string(aceptor_.local_endpoint().port()) + "/files/" +
               archivo;
    }
    // Transfers that the client cut off before their end.
    int Cortadas() const { return cortadas_; }

  private:
    void Servir() {
        while (!parar_) {
            boost::asio::ip::tcp::socket s(io_);
            boost::system::error_code ec;
            aceptor_.accept(s, ec);
            if (parar_) break;
            if (ec) continue;
            boost::asio::streambuf pedido;
            boost::asio::read_until(s, pedido, "\r\n\r\n", ec);
            if (ec) continue;
            const std::string cabecera =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(tamano_) + "\r\nConnection: close\r\n\r\n";
            boost::asio::write(s, boost::asio::buffer(cabecera), ec);
            const std::string pieza(trozo_, 'z');
            for (std::size_t enviado = 0; !ec && enviado < tamano_ && !parar_;) {
                const std::size_t n = std::min(trozo_, tamano_ - enviado);
                boost::asio::write(s, boost::asio::buffer(pieza.data(), n), ec);
                enviado += n;
                if (ec) ++cortadas_;
                if (!ec && enviado < tamano_) std::this_thread::sleep_for(pausa_);
            }
        }
    }

    const std::size_t tamano_;
    const std::size_t trozo_;
    const std::chrono::milliseconds pausa_;
    std::atomic<bool> parar_{false};
    std::atomic<int> cortadas_{0};
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor aceptor_;
    std::thread hilo_;  // last: it starts once the rest is ready
};

}  // namespace vivi::test
