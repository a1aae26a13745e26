// An https server on 127.0.0.1 for tests, with a throwaway certificate authority made
// by the openssl program: ca.pem signs the server's certificate for 127.0.0.1, and tests trust
// it through NARVO_CA_BUNDLE.
#pragma once

#include "TempDir.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace narvo::test {

class TestCertificates {
public:
  TestCertificates() {
    const std::string d = dir_.Path().string();
    const std::string cmd =
        "(cd '" + d +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Narvo Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile ext.cnf && "
        "openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr "
        "-subj '/CN=Narvo Test Client' && "
        "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out client.crt -days 2 && cat client.crt client.key > client.pem) >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      throw std::runtime_error("openssl could not make the test certificates");
    }
  }
  std::string CaFile() const { return dir_ / "ca.pem"; }
  std::string CertFile() const { return dir_ / "server.pem"; }
  std::string KeyFile() const { return dir_ / "server.key"; }
  // The client's certificate and key in one PEM file, signed by the same authority.
  std::string ClientFile() const { return dir_ / "client.pem"; }

private:
  TempDir dir_;
};

class TlsServer {
public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // With requireClientCertificate, only clients presenting a certificate of the test authority
  // get through the handshake.
  TlsServer(const TestCertificates& certs, Handler handler, bool requireClientCertificate = false)
      : server_(std::make_unique<httplib::SSLServer>(
            certs.CertFile().c_str(), certs.KeyFile().c_str(),
            requireClientCertificate ? certs.CaFile().c_str() : nullptr)) {
    if (!server_->is_valid()) {
      throw std::runtime_error("https test server: certificate not accepted");
    }
    server_->Get(".*", [handler](const httplib::Request& req, httplib::Response& res) {
      handler(req, res);
    });
    server_->Post(".*", [handler](const httplib::Request& req, httplib::Response& res) {
      handler(req, res);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw std::runtime_error("https test server: cannot bind to 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TlsServer() {
    server_->stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

} // namespace narvo::test
