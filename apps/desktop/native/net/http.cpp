/*
 * Sends one HTTPS request through libcurl and either collects the answer or hands it on piece by
 * piece. `send` checks the header text, then an `Exchange` configures an easy handle and drives it
 * on the calling thread until it ends, fails or is cancelled. Curl's callbacks fill `response_`;
 * one that turns data away records why in `refusal_`, which goes before curl's own error code. The
 * loopback route is shared by the whole process and read once for each request.
 */
#include "native/net/http.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/guarded.h"
#include "base/scope_exit.h"
#include "base/secret.h"
#include "base/text.h"

namespace vorlen::net {
namespace {

// How long a cancelled request may go unnoticed.
constexpr int poll_ms = 20;

struct Loopback {
  std::string route;
  Path authority;
  int port = 0;
};

Guarded<std::optional<Loopback>> loopback;

constexpr std::string_view authorization_name = "Authorization: ";

// A header line may carry a bearer token, so curl's copies are wiped before they are freed.
struct Free {
  void operator()(curl_slist* list) const {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      if (item->data != nullptr) OPENSSL_cleanse(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(list);
  }
};
using List = std::unique_ptr<curl_slist, Free>;

void append(List& list, const char* line) {
  // Ownership is given up before the call, so `reset` frees nothing and just takes back the head
  // of the list.
  list.reset(curl_slist_append(list.release(), line));
}

CURLM* connections_of_this_thread() {
  static const CURLcode initialised [[maybe_unused]] = curl_global_init(CURL_GLOBAL_DEFAULT);
  // A multi handle must not be used by two threads at once, so each thread has its own. It keeps
  // finished connections open, which lets later requests from the same thread reuse them.
  thread_local const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> connections(
      curl_multi_init(), curl_multi_cleanup);
  return connections.get();
}

HttpError error_of(CURLcode code) {
  switch (code) {
    // Curl reports the connect, overall and idle limits with this one code.
    case CURLE_OPERATION_TIMEDOUT: return HttpError::timed_out;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return HttpError::unreachable;
    default: return HttpError::broken;
  }
}

// One request on its way.
class Exchange {
 public:
  // Curl is given the address of this object for its callbacks, so the object must not move before
  // the run ends.
  explicit Exchange(const Request& request) : request_(request) {
    set_target();
    set_limits();
    set(CURLOPT_HEADERFUNCTION, deliver<&Exchange::take_header>);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, deliver<&Exchange::take_body>);
    set(CURLOPT_WRITEDATA, this);
  }

  Result<Response, HttpError> run() && {
    curl_multi_add_handle(connections_, easy_.get());
    // Runs on every way out, so the easy handle has left the multi handle before it is cleaned up.
    const ScopeExit remove([this] { curl_multi_remove_handle(connections_, easy_.get()); });
    for (int running = 1; running > 0;) {
      if (request_.cancellation.is_cancelled()) return fail(HttpError::cancelled);
      if (curl_multi_perform(connections_, &running) != CURLM_OK) return fail(HttpError::broken);
      // Wakes on network activity or after `poll_ms`, whichever is first, so that the loop looks
      // at the cancellation again.
      if (running > 0) curl_multi_poll(connections_, nullptr, 0, poll_ms, nullptr);
    }
    int left = 0;
    const CURLMsg* done = curl_multi_info_read(connections_, &left);
    if (done == nullptr) return fail(HttpError::broken);
    // When a callback refuses data, curl only reports a write error, which would come out as
    // `broken`; `refusal_` holds the real reason.
    if (done->data.result != CURLE_OK) return fail(refusal_.value_or(error_of(done->data.result)));
    return std::move(response_);
  }

 private:
  // The value travels as a variadic argument, which curl reads with the type that the option
  // expects. Numbers must therefore be passed as `long` or `curl_off_t`, not as a plain `int`.
  void set(CURLoption option, auto value) { curl_easy_setopt(easy_.get(), option, value); }

  template <bool (Exchange::*Take)(std::string_view)>
  static std::size_t deliver(char* data, std::size_t, std::size_t size, void* self) {
    // Curl passes 1 as the element size, so the third argument is the number of bytes. Returning
    // anything but that number ends the transfer.
    return (static_cast<Exchange*>(self)->*Take)({data, size}) ? size : CURL_WRITEFUNC_ERROR;
  }

  void set_target() {
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // `HEAD` needs `NOBODY`, or curl would wait for a body that does not come. An empty body is
    // passed as "" because a null pointer would make curl ask a read callback for the data.
    if (request_.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request_.method != "GET") {
      set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
      set(CURLOPT_POSTFIELDS, request_.body.empty() ? "" : request_.body.text().data());
    }
    // A name without a value removes the header that curl might add itself, and with it the wait
    // for a "100 Continue" before a larger body is sent.
    append(headers_, "Expect:");
    for (const auto& [name, value] : request_.headers) {
      append(headers_, (name + ": " + value).c_str());
    }
    if (!request_.authorization.empty()) {
      Secret line;
      // Room for the whole line at once: an authorization of 47 bytes needs 15 + 47 + 1 = 63.
      line.reserve(authorization_name.size() + request_.authorization.size() + 1);
      line.append(authorization_name);
      line.append(request_.authorization.bytes());
      constexpr std::array<std::uint8_t, 1> end_of_line{0};  // curl takes a C string.
      line.append(ByteView(end_of_line));
      append(headers_, line.text().data());
    }
    set(CURLOPT_HTTPHEADER, headers_.get());

    const std::optional<Loopback> test_route = loopback.copy();
    // An empty proxy name also overrides proxies set in the environment.
    if (test_route || !request_.use_system_proxy) set(CURLOPT_PROXY, "");
    if (!test_route) return;
    append(route_, test_route->route.c_str());
    set(CURLOPT_CONNECT_TO, route_.get());
    set(CURLOPT_CAINFO, test_route->authority.c_str());
  }

  // An idle timeout of 30 ends a transfer that stays under 1 byte a second for 30 seconds; with 0
  // both options are 0, which turns the check off. `NOSIGNAL` keeps curl from using signals, which
  // would affect the other threads.
  void set_limits() {
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_QUICK_EXIT, 1L);  // Or a cancelled request would wait for its name lookup.
    set(CURLOPT_FOLLOWLOCATION, long{request_.follow_redirects});
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_TIMEOUT_MS, long{request_.timeout.count()});
    set(CURLOPT_CONNECTTIMEOUT_MS, long{request_.connect_timeout.count()});
    set(CURLOPT_LOW_SPEED_LIMIT, long{request_.idle_timeout.count() > 0});
    set(CURLOPT_LOW_SPEED_TIME, long{request_.idle_timeout.count()});
  }

  bool take_header(std::string_view line) {
    // "HTTP/2 301" gives 301, the three characters after the first space; a status that is not a
    // number gives 0.
    if (line.starts_with("HTTP/")) {
      // Each redirect, and a proxy's answer, begins anew.
      response_ = {.status =
                       text::parse_integer<int>(line.substr(line.find(' ') + 1, 3)).value_or(0)};
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Names are kept in lower case, as `content_length` looks them up. When a name is repeated,
      // the last value stays.
      response_.headers[text::ascii_lower(line.substr(0, colon))] =
          text::trim(line.substr(colon + 1));
    }
    return true;
  }

  bool take_body(std::string_view piece) {
    received_ += piece.size();
    // With a limit of 1000, a declared length of 5000 is refused at the first piece; without a
    // declared length, the piece that takes the total past 1000 is refused.
    if (std::max(received_, response_.content_length().value_or(0)) > request_.max_body_bytes) {
      refusal_ = HttpError::too_large;
    } else if (!request_.receive) {
      // An answer may hold a token: the buffer is made big enough at once where the length is
      // known, and otherwise never leaves an unwiped copy behind as it grows.
      if (response_.body.empty()) {
        response_.body.reserve(
            std::min(response_.content_length().value_or(0), request_.max_body_bytes));
      }
      append_wiped(response_.body, piece);
    } else if (!request_.receive(response_, piece)) {
      refusal_ = HttpError::stopped;
    }
    return !refusal_;
  }

  // Held by reference, and curl does not copy the body either, so the request must outlive the
  // exchange.
  const Request& request_;
  CURLM* connections_ = connections_of_this_thread();
  List headers_;
  List route_;
  // Declared after the lists so that it is destroyed before them: the handle still points to them.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_{curl_easy_init(), curl_easy_cleanup};
  Response response_;
  std::uint64_t received_ = 0;
  std::optional<HttpError> refusal_;
};

bool is_one_line(std::string_view text) {
  // The explicit length keeps the NUL in the set. A line break would begin another header, and a
  // NUL would cut the line short in curl's C string.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_one_line(const std::pair<std::string, std::string>& header) {
  return is_one_line(header.first) && is_one_line(header.second);
}

}  // namespace

std::optional<std::uint64_t> Response::content_length() const {
  const auto header = headers.find("content-length");
  // A length that cannot be parsed counts as not given.
  return header != headers.end() ? text::parse_integer<std::uint64_t>(header->second)
                                 : std::nullopt;
}

Secret bearer(std::string_view token) {
  constexpr std::string_view scheme = "Bearer ";
  Secret value;
  value.reserve(scheme.size() + token.size());
  value.append(scheme);
  value.append(token);
  return value;
}

Result<Response, HttpError> send(const Request& request) {
  if (!std::ranges::all_of(request.headers,
                           [](const auto& header) { return is_one_line(header); }) ||
      !is_one_line(request.authorization.text())) {
    return fail(HttpError::broken);
  }
  return Exchange(request).run();
}

void route_to_loopback(int port, const Path& authority) {
  loopback.exchange(Loopback{"::127.0.0.1:" + std::to_string(port), authority, port});
}

std::optional<int> loopback_port() {
  const auto route = loopback.lock();
  return *route ? std::optional((*route)->port) : std::nullopt;
}

}  // namespace vorlen::net
