/*
 * Turns a function from request path to HttpResponse into a live HTTPS endpoint. The constructor
 * writes the certificate, binds the port and starts the thread before it returns, so base_url
 * works at once. That thread serves one connection at a time: it records the path under the mutex,
 * asks the handler and writes the answer, while requests gives the test a copy of the record. The
 * destructor wakes and joins the thread before it frees the TLS context.
 */
#pragma once
// A real HTTPS server on loopback for download tests: a fresh self-signed
// certificate per server (the test hands it to the client as its only trusted
// authority), one thread accepting connections, canned responses per path.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace songloft::testing {

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  // Without the header, the client learns where the body ends only from the connection closing.
  bool declare_length = true;
  std::optional<std::size_t> drop_after;  // close the connection after this many body bytes
  std::string location;                   // for redirects
};

class TlsTestServer {
 public:
  using Handler = std::function<HttpResponse(const std::string& path)>;

  // The handler runs on the server thread, so whatever it captures must outlive this object.
  TlsTestServer(const std::filesystem::path& cert_file, Handler handler) : handler_(std::move(handler)) {
    // A client that aborts (as on a 404) must not end the test process when
    // the server writes the rest of its answer.
    ::signal(SIGPIPE, SIG_IGN);
    make_certificate(cert_file);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still zero, so the kernel picks a free one, which getsockname reads back
    // for base_url.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve uses the listener and the TLS context as soon as it runs.
    thread_ = std::thread([this] { serve(); });
  }

  ~TlsTestServer() {
    // Set before the shutdown, which makes a blocked accept4 fail and so ends the loop. The join
    // then waits for a connection still being handled.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/repo"; }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void make_certificate(const std::filesystem::path& cert_file) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients connect by address, so the name check needs an IP entry. CA:TRUE lets this one
    // certificate also serve as the authority that vouches for it.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(cert_file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // The context holds its own references to both, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends here, and its attempt does not show up in
    // requests().
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    // For "GET /repo HTTP/1.1" the spaces are at 3 and 9, so 5 characters from index 4 give
    // "/repo". A query string stays part of the path.
    const std::string path = request.substr(first_space + 1, request.find(' ', first_space + 1) - first_space - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
    }
    const HttpResponse r = handler_(path);
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\nConnection: close\r\n";
    // Announces the full body even when drop_after cuts it short, which is how the client can
    // notice the missing bytes.
    if (r.declare_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += "\r\n";
    SSL_write(ssl, head.data(), static_cast<int>(head.size()));
    // drop_after must not exceed the body size, since the loop below reads up to this limit.
    const std::size_t limit = r.drop_after.value_or(r.body.size());
    // Several writes, so the client sees the body arrive in chunks.
    for (std::size_t at = 0; at < limit;) {
      const std::size_t n = std::min<std::size_t>(8192, limit - at);
      if (SSL_write(ssl, r.body.data() + at, static_cast<int>(n)) <= 0) break;
      at += n;
    }
    if (!r.drop_after) SSL_shutdown(ssl);  // a dropped connection ends without close_notify
    SSL_free(ssl);
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace songloft::testing
