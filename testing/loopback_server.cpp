#include "testing/loopback_server.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <csignal>

#include "base/guarded.h"
#include "base/text.h"
#include "base/thread.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::testing {
namespace {

// A key and a certificate that signs itself, which makes it its own authority.
struct Credentials {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{X509_new(), X509_free};

  Credentials() {
    X509* subject = certificate.get();
    X509_set_version(subject, X509_VERSION_3);
    // Valid from an hour ago to a day ahead, which tolerates clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(subject), -3600);
    X509_gmtime_adj(X509_getm_notAfter(subject), 24 * 3600L);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(subject), "CN", MBSTRING_ASC,
                               ByteView("Vorlen tests").data(), -1, -1, 0);
    X509_set_issuer_name(subject, X509_get_subject_name(subject));
    X509_EXTENSION* hosts =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:*.vorlen.test");
    X509_add_ext(subject, hosts, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(hosts);
    X509_set_pubkey(subject, key.get());
    // Signing comes last because the signature covers everything set above.
    X509_sign(subject, key.get(), EVP_sha256());
  }

  std::string pem() const {
    const std::unique_ptr<BIO, decltype(&BIO_free)> buffer(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(buffer.get(), certificate.get());
    char* text = nullptr;
    // The text belongs to the buffer, so it is copied out before the buffer is freed.
    const long length = BIO_get_mem_data(buffer.get(), &text);
    return {text, static_cast<std::size_t>(length)};
  }
};

LoopbackServer::Request convert(const httplib::Request& raw) {
  LoopbackServer::Request request{
      raw.method, raw.get_header_value("Host"), raw.path, raw.params, {}, raw.body};
  // A header sent twice keeps its last value.
  for (const auto& [name, value] : raw.headers) request.headers[text::ascii_lower(name)] = value;
  return request;
}

}  // namespace

// Members are built in this order: the credentials before the file and the server that use them.
// The listener is declared last and so destroyed first, while the server it runs still exists.
struct LoopbackServer::State {
  Credentials credentials;
  TempDir folder;
  Path authority = folder.write("authority.pem", credentials.pem());
  Guarded<std::vector<Request>> requests;
  std::condition_variable arrived;
  httplib::SSLServer server{credentials.certificate.get(), credentials.key.get()};
  int port = 0;
  Thread listener;
};

LoopbackServer::LoopbackServer(Handler handler) : state_(std::make_unique<State>()) {
  (void)std::signal(SIGPIPE, SIG_IGN);  // A client may hang up at any moment.
  const auto serve = [state = state_.get(), handler = std::move(handler)](
                         const httplib::Request& raw, httplib::Response& out) {
    const Request request = convert(raw);
    // The lock lasts for this statement alone, so a slow handler does not keep other requests from
    // being noted.
    state->requests.lock()->push_back(request);
    state->arrived.notify_all();
    Response response = handler ? handler(request) : Response();
    out.status = response.status;
    out.body = std::move(response.body);
    out.headers = {response.headers.begin(), response.headers.end()};
  };
  httplib::SSLServer& server = state_->server;
  server.Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
  // An idle connection would hold up the end of the test.
  server.set_keep_alive_max_count(1);
  server.set_tcp_nodelay(true);
  // Binding here, before the thread starts, makes the port known at once and lets the system pick
  // a free one.
  state_->port = server.bind_to_any_port("127.0.0.1");
  state_->listener = must(Thread::spawn("loopback", [&server] { server.listen_after_bind(); }));
  while (!server.is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  state_->server.stop();
}

int LoopbackServer::port() const {
  return state_->port;
}

Path LoopbackServer::authority() const {
  return state_->authority;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
  return state_->requests.copy();
}

LoopbackServer::Request LoopbackServer::await(
    const std::function<bool(const Request&)>& matches) const {
  auto requests = state_->requests.lock();
  if (!requests.wait_for(state_->arrived, std::chrono::minutes(1),
                         [&] { return std::ranges::any_of(*requests, matches); })) {
    throw std::runtime_error("the request never came");
  }
  // Still under the lock, so the list cannot move while the match is copied out.
  return *std::ranges::find_if(*requests, matches);
}

}  // namespace vorlen::testing
