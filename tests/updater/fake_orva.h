#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_https_server.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace vivi::test {

// The cloud service on loopback: remote methods and installer files over plain HTTP on one
// port, the liveness probe over HTTPS on another. Answers are set per path; a path without
// an answer gets 404. orva.ini in `carpeta` points the client at both.
class FakeOrva {
  public:
    FakeOrva()
        : cert_(MakeTestCert(dir_.path() / "cert")),
          metodos_([this](const LoopbackRequest& r) { return Responder(r); }, std::nullopt),
          sonda_([this](const LoopbackRequest& r) { return Responder(r); },
                 LoopbackTls{cert_}) {
        EscribirIni("");
    }

    const std::filesystem::path& carpeta() const { return dir_.path(); }
    std::string UrlDescarga(const std::string& archivo) const {
        return "http://127.0.0.1:" + std::to_string(metodos_.port()) + "/files/" + archivo;
    }

    // orva.ini with the loopback host, ports and the probe URL, plus `extra` lines.
    void EscribirIni(const std::string& extra, bool conPuerto = true) {
        std::ofstream ini(dir_.path() / "orva.ini", std::ios::trunc);
        ini << "[Server]\nHostName=127.0.0.1\n";
        if (conPuerto) ini << "Port=" << metodos_.port() << "\n";
        ini << "URL=https://127.0.0.1:" << sonda_.port() << "/datasnap/rest/TORVA/IsAlive\n"
            << extra;
    }

    void Set(const std::string& target, LoopbackResponse r) {
        std::lock_guard lock(mu_);
        respuestas_[target] = std::move(r);
    }
    // The remote method's {"result":[value]} reply.
    void SetResultado(const std::string& target, const std::string& valorJson) {
        Set(target, {200, "application/json", "{\"result\":[" + valorJson + "]}"});
    }
    // The update query's answer at `target`: one update with these addresses and version.
    void OfrecerActualizacion(const std::string& target, const std::string& urlInstalador,
                              const std::string& notas, int ma, int mi, int re, int bu) {
        SetResultado(target, "\"\\\"fecha=10/12/2026 09:30:00\\\",urlInstalacion=" +
                                 urlInstalador + ",urlInstruccionesInstalacion=" + notas +
                                 ",major=" + std::to_string(ma) + ",minor=" +
                                 std::to_string(mi) + ",release=" + std::to_string(re) +
                                 ",build=" + std::to_string(bu) + "\"");
    }
    // The next n requests for the target get their connection dropped.
    void SetFallos(const std::string& target, int n) {
        std::lock_guard lock(mu_);
        fallos_[target] = n;
    }
    std::vector<std::string> Pedidos() const {
        std::lock_guard lock(mu_);
        return pedidos_;
    }
    int Cuenta(const std::string& target) const {
        int n = 0;
        for (const auto& p : Pedidos()) n += p == target;
        return n;
    }

  private:
    LoopbackResponse Responder(const LoopbackRequest& r) {
        std::lock_guard lock(mu_);
        pedidos_.push_back(r.target);
        if (int& f = fallos_[r.target]; f > 0) {
            --f;
            return {200, "", "", true};
        }
        auto it = respuestas_.find(r.target);
        if (it == respuestas_.end()) return {404, "text/plain", "not found"};
        return it->second;
    }

    TempDir dir_;
    TestCert cert_;
    mutable std::mutex mu_;
    std::map<std::string, LoopbackResponse> respuestas_;
    std::map<std::string, int> fallos_;
    std::vector<std::string> pedidos_;
    LoopbackServer metodos_;  // last: they stop before the state they use goes
    LoopbackServer sonda_;
};

constexpr char kIsAlive[] = "/datasnap/rest/TORVA/IsAlive";

// An address as the client puts it in one path segment of a remote call.
inline std::string EscaparSegmento(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ':') out += "%3A";
        else if (c == '/') out += "%2F";
        else out += c;
    }
    return out;
}

}  // namespace vivi::test
