/*
 * Signs the companion in through the browser and stores the resulting tokens in the vault. connect
 * listens on a loopback port, opens the issuer's page with a random state and a hashed verifier,
 * waits for the browser to come back with a code, then trades code and verifier for tokens and
 * checks them before storing. judge_callback decides whether a request to the port is the awaited
 * answer. One attempt is current at a time: a newer one raises the older one's flag, as
 * cancel_connect does, and the attempt sees it at its next check. Buffers that held the code or
 * verifier are wiped on the way out.
 */
#include "native/companion/auth/connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <map>

#include "base/base64.h"
#include "base/guarded.h"
#include "base/hash.h"
#include "base/scope_exit.h"
#include "base/secret.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "files/descriptor.h"

namespace vorlen::companion_auth {
namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;
using files::Descriptor;

// How long the wait sleeps when no browser has connected, and so about how late it notices a
// cancel.
constexpr std::chrono::milliseconds poll_pause{20};
// The longest single wait for bytes before the flag and the clocks are looked at again.
constexpr std::chrono::milliseconds read_slice{50};
// One silent or slow connection can hold up the others for about this long, not for the whole
// wait.
constexpr std::chrono::seconds connection_budget{2};
constexpr std::size_t max_head = 4'096;
constexpr std::size_t max_code = 2'048;

constexpr std::string_view retry_page =
    "<!doctype html><title>Return to Vorlen</title><p>Return to Vorlen and try again.</p>";
constexpr std::string_view plain_page =
    "<!doctype html><title>Return to Vorlen</title><p>Return to Vorlen.</p>";

// The running attempt's cancel flag, if any.
Guarded<Flag>& attempt() {
  static Guarded<Flag> register_;
  return register_;
}

// The same flag, for Cancel, which must not wait for the register's lock. Written only under the
// register's lock, and never held while anything is waited for.
Guarded<Flag>& cancellable() {
  static Guarded<Flag> register_;
  return register_;
}

// The release store pairs with the acquire load in raised, so a thread that sees the flag also
// sees what was written before it was raised.
void raise(const Flag& flag) {
  flag->store(true, std::memory_order_release);
}

bool raised(const Flag& flag) {
  return flag->load(std::memory_order_acquire);
}

// Clears the register on every way out, unless a newer attempt holds it.
class AttemptLease {
 public:
  explicit AttemptLease(Flag flag) : flag_(std::move(flag)) {
    const auto held = attempt().lock();
    // The attempt that held the register is told to stop. It isn't waited for, so it may still be
    // running when this one starts.
    if (*held) raise(*held);
    *held = flag_;
    // Exchanged while the register's lock is held, so that the two registers can't end up naming
    // different attempts.
    cancellable().exchange(flag_);
  }
  ~AttemptLease() {
    const auto held = attempt().lock();
    // Flags are compared by pointer, not by value. An attempt that was replaced finds another flag
    // here and must leave it, or the newer attempt could no longer be cancelled.
    if (*held != flag_) return;
    held->reset();
    cancellable().exchange(nullptr);
  }
  // A copy would clear the register when it was destroyed, while the attempt was still running.
  AttemptLease(const AttemptLease&) = delete;
  AttemptLease& operator=(const AttemptLease&) = delete;

  const Flag& flag() const { return flag_; }

 private:
  Flag flag_;
};

struct Listener {
  Descriptor socket;
  int port = 0;
};

Result<Listener, Error> listen_on_loopback() {
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return fail(Error::transport);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 8) != 0 ||
      ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(Error::transport);
  }
  return Listener{std::move(socket), ntohs(address.sin_port)};
}

// Changes only O_NONBLOCK and keeps the descriptor's other status flags.
bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 &&
         ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// The S256 challenge of PKCE. The issuer sees only this hash at first and the verifier itself with
// the token request, so a code is of no use to a program that lacks the verifier.
std::string verifier_challenge(std::string_view verifier) {
  return base64::encode(sha256(verifier), base64::Alphabet::url);
}

std::optional<std::string> authorization_url(const Config& config, const std::string& redirect,
                                             std::string_view state, std::string_view challenge) {
  const std::optional<net::Url> endpoint = config.issuer.join("oauth/authorize");
  if (!endpoint) return std::nullopt;
  return endpoint->text + "?" +
         net::form_encoded({{"response_type", "code"},
                            {"client_id", config.client_id},
                            {"redirect_uri", redirect},
                            {"scope", std::string(scope)},
                            {"state", std::string(state)},
                            {"code_challenge", std::string(challenge)},
                            {"code_challenge_method", "S256"}});
}

// Both must match: the same user under another generation counts as a different sign-in.
bool still_signed_in(const Identity& identity, std::uint64_t generation, std::string_view user_id) {
  const std::optional<SignedIn> now = identity.current();
  return now && now->generation == generation && now->user_id == user_id;
}

// A form, or a query: "+" is a space and every "%xx" its byte.
std::optional<std::multimap<std::string, std::string>> form_decoded(std::string_view text) {
  // A multimap keeps repeated names, which judge_callback needs to see in order to refuse them.
  std::multimap<std::string, std::string> pairs;
  if (text.empty()) return pairs;
  for (const std::string_view pair : text::split(text, '&')) {
    const std::size_t equals = pair.find('=');
    std::string name(pair.substr(0, equals));
    // A name without "=" gets an empty value.
    std::string value(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    // Plus signs go first, so that an encoded one survives: "a+b%2Bc" becomes "a b+c".
    std::ranges::replace(name, '+', ' ');
    std::ranges::replace(value, '+', ' ');
    pairs.emplace(net::percent_decoded(name), net::percent_decoded(value));
    wipe(value);  // It may be the code.
  }
  return pairs;
}

std::string_view without_trailing_slash(std::string_view text) {
  return text.ends_with('/') ? text.substr(0, text.size() - 1) : text;
}

// Expects a head that ends in its only blank line, as judge_callback has checked. Without that the
// searches for line ends could fail and the loop would not stop properly.
bool valid_head_lines(std::string_view head, int port) {
  const std::size_t line_end = head.find("\r\n");
  const std::vector<std::string_view> request = text::split(head.substr(0, line_end), ' ');
  if (request.size() != 3 || request[0] != "GET" || !request[1].starts_with('/') ||
      request[2] != "HTTP/1.1") {
    return false;
  }
  const std::string_view target = request[1];
  if (target.substr(0, target.find('?')) != callback_path) return false;

  int hosts = 0;
  std::string_view rest = head.substr(line_end + 2);
  // Each round takes one header line with its line end, until the blank line is next. A head with
  // no headers stops at once and fails the host count.
  while (!rest.starts_with("\r\n")) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = rest.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string name = text::ascii_lower(line.substr(0, colon));
    // Either header announces a body, which the browser's redirect never has.
    if (name == "content-length" || name == "transfer-encoding") return false;
    if (name == "host") {
      ++hosts;
      // The name must be the literal address and this port. "localhost" is refused too, as is any
      // other name that resolves to this machine.
      if (text::trim(line.substr(colon + 1)) != "127.0.0.1:" + std::to_string(port)) return false;
    }
  }
  return hosts == 1;
}

// The page is fixed text and repeats nothing from the request. A well-formed refusal from the
// issuer counts as good here; only a bad request gets the retry page.
void answer(int fd, bool good) {
  const std::string_view page = good ? plain_page : retry_page;
  const std::string text = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nContent-Security-Policy: default-src 'none'\r\n"
      "Connection: close\r\n\r\n{}",
      good ? "200 OK" : "400 Bad Request", page.size(), page);
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that could end the process.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // The browser may have gone; nothing depends on the page.
    sent += static_cast<std::size_t>(n);
  }
}

// Keeps references to the environment and the flag, so both must outlive it; in connect the lease
// holds the flag.
class Attempt {
 public:
  Attempt(const ConnectEnv& env, const Flag& flag) : env_(env), flag_(flag) {}

  // The code that the browser brought back.
  Result<Secret, Error> wait_for_code(const Listener& listener, std::span<const std::uint8_t> state,
                                      const net::Url& issuer) {
    // Taken once for the whole wait, so stray connections don't extend it.
    const Instant start = env_.clock.now();
    const auto out_of_time = [&] { return env_.clock.now() - start >= callback_wait; };
    for (;;) {
      if (out_of_time()) return fail(Error::timed_out);
      if (raised(flag_)) return fail(Error::cancelled);
      // The listener must be non-blocking by now. A blocking accept would sit here and see neither
      // a cancel nor the time limit.
      Descriptor connection(::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.fd() < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return fail(Error::transport);
        }
        env_.clock.sleep_for(poll_pause);
        continue;
      }
      // answer gives up on any send error, so a non-blocking connection with a full buffer would
      // cut the page short.
      if (!set_blocking(connection.fd(), true)) return fail(Error::transport);
      std::string head = TRY(read_head(connection.fd(), start));
      const ScopeExit forget([&] { wipe(head); });
      // Reading the head can take up to the connection budget, so both conditions are asked again
      // before the request is judged.
      if (raised(flag_)) return fail(Error::cancelled);
      if (out_of_time()) return fail(Error::timed_out);
      CallbackVerdict verdict = judge_callback(head, listener.port, state, issuer);
      // Answered before the verdict is acted on, because returning closes the connection.
      answer(connection.fd(), verdict.kind != CallbackVerdict::Kind::bad_request);
      switch (verdict.kind) {
        // Goes on with the outer loop, so a stray request, such as one for an icon, doesn't end
        // the attempt.
        case CallbackVerdict::Kind::bad_request: continue;
        case CallbackVerdict::Kind::denied: return fail(Error::cancelled);
        case CallbackVerdict::Kind::failed: return fail(Error::invalid_response);
        case CallbackVerdict::Kind::code: return std::move(verdict.code);
      }
    }
  }

 private:
  // May return an incomplete head when the peer closes, an error occurs or the budget runs out.
  // judge_callback refuses it and the wait goes on; only a cancel or the overall limit is an error
  // here.
  Result<std::string, Error> read_head(int fd, Instant wait_start) {
    // The head carries the code: room for all of it from the start, so that no copy is left
    // behind as it grows, and the buffer is wiped once read.
    std::string head;
    head.reserve(max_head + 1);
    std::array<char, max_head + 1> buffer{};
    const ScopeExit forget([&] { OPENSSL_cleanse(buffer.data(), buffer.size()); });
    const Instant accepted = env_.clock.now();
    for (;;) {
      if (raised(flag_)) return fail(Error::cancelled);
      const Instant now = env_.clock.now();
      if (now - wait_start >= callback_wait) return fail(Error::timed_out);
      if (now - accepted >= connection_budget) break;
      // The shortest of the three limits wins: 1,980 ms into a connection, 20 ms of budget are
      // left, so poll waits 20 ms and not 50. Less than a millisecond rounds down to 0 and is
      // raised to 1 to avoid a busy loop.
      const auto limit = std::min({std::chrono::duration_cast<std::chrono::milliseconds>(
                                       callback_wait - (now - wait_start)),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       connection_budget - (now - accepted)),
                                   read_slice});
      pollfd ready{fd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long>(limit.count(), 1)));
      if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
      if (polled < 0) break;
      // Never asks for more than the reserved room: with 4,000 bytes held, at most 97 more. The
      // one byte beyond max_head is what shows that a head is too long.
      const ssize_t n = ::recv(fd, buffer.data(), max_head + 1 - head.size(), 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      head.append(buffer.data(), static_cast<std::size_t>(n));
      // The whole head is searched, since the blank line may arrive split over two reads.
      if (head.contains("\r\n\r\n") || head.size() > max_head) break;
    }
    return head;
  }

  const ConnectEnv& env_;
  const Flag& flag_;
};

}  // namespace

// Checks the request's form first, then its parameters, issuer and state, and only then looks at
// what the answer says.
CallbackVerdict judge_callback(std::string_view head, int port, std::span<const std::uint8_t> state,
                               const net::Url& issuer) {
  const auto bad = [] { return CallbackVerdict{}; };
  // The length is tested first so that the subtraction can't wrap. The blank line must be the
  // first and the last thing of its kind, so a body or a second request after the head is refused.
  if (head.size() < 4 || head.size() > max_head || !unicode::is_valid(head) ||
      !head.ends_with("\r\n\r\n") || head.find("\r\n\r\n") != head.size() - 4 ||
      !valid_head_lines(head, port)) {
    return bad();
  }
  // The second part exists, because valid_head_lines has just found three.
  const std::string_view target = text::split(head.substr(0, head.find("\r\n")), ' ')[1];
  // Made in one buffer: a temporary copy of the target would be freed with the code in it.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string link;
  link.reserve(origin.size() + target.size());
  link.append(origin).append(target);
  std::optional<net::Url> url = net::Url::parse(link);
  // The query is read where it lies: a copy of it would be freed with the code in it.
  auto params = url ? form_decoded(url->query ? std::string_view(*url->query) : std::string_view())
                    : std::nullopt;
  std::optional<std::string> code;
  // Every copy of the link and of its values may hold the code.
  const ScopeExit forget([&] {
    wipe(link);
    if (url) {
      wipe(url->text);
      if (url->query) wipe(*url->query);
    }
    if (params) {
      for (auto& entry : *params) wipe(entry.second);
    }
    if (code) wipe(*code);
  });
  if (!url || url->path != callback_path || url->fragment) return bad();
  if (!params) return bad();
  // An unknown or repeated name refuses the whole request, so there is never a choice between two
  // codes or two states.
  for (const auto& [name, value] : *params) {
    if (name != "code" && name != "state" && name != "error" && name != "iss") return bad();
    if (params->count(name) > 1) return bad();
  }
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = params->find(std::string(name));
    if (found == params->end()) return std::nullopt;
    return found->second;
  };
  code = value("code");
  const std::optional<std::string> error = value("error");
  const std::optional<std::string> given_state = value("state");
  const std::optional<std::string> iss = value("iss");
  // Exactly one of code and error must be there; both or neither is bad.
  if (code.has_value() == error.has_value() || !given_state) return bad();
  // An error may come without an issuer, a code may not. An issuer that is given must match in
  // either case, so that an answer from another server isn't taken for this one's.
  if (code && !iss) return bad();
  if (iss && without_trailing_slash(*iss) != without_trailing_slash(issuer.text)) return bad();
  // Checked before the error is read, so a request that doesn't know the state can't end the
  // attempt with a made-up refusal. The sizes are compared first because CRYPTO_memcmp reads the
  // full length from both sides; its time doesn't depend on where they differ.
  const std::optional<Bytes> decoded = base64::decode(*given_state, base64::Alphabet::url);
  if (!decoded || decoded->size() != state.size() ||
      CRYPTO_memcmp(decoded->data(), state.data(), state.size()) != 0) {
    return bad();
  }
  if (error) {
    if (error->empty()) return bad();
    // "access_denied" ends the attempt as cancelled; any other error, such as "server_error", ends
    // it as an invalid response.
    return {*error == "access_denied" ? CallbackVerdict::Kind::denied
                                      : CallbackVerdict::Kind::failed};
  }
  if (code->empty() || code->size() > max_code) return bad();
  // The secret is built before the scope exit wipes the code it is made from.
  return {CallbackVerdict::Kind::code, Secret(ByteView(*code))};
}

// Does nothing when no attempt is running. The copied pointer keeps the flag alive even if the
// attempt ends in between.
void cancel_connect() {
  // An attempt that is storing its tokens has checked its flag already, and ends stored.
  if (const Flag flag = cancellable().copy()) raise(flag);
}

// Blocks its thread until the tokens are stored or a step fails. Nothing is written to the vault
// before the token response has passed all its checks.
Result<void, Error> connect(const ConnectEnv& env, std::uint64_t generation,
                            std::string_view user_id) {
  // Taken before the configuration is checked, so even a call that ends as unavailable cancels the
  // attempt before it.
  const AttemptLease lease(std::make_shared<std::atomic<bool>>(false));
  const Flag& flag = lease.flag();
  if (!env.config || !env.cloud) return fail(Error::unavailable);
  const Config& config = *env.config;

  // Listening comes first because the redirect address needs the port.
  Listener listener = TRY(listen_on_loopback());
  std::array<std::uint8_t, 32> state{};
  std::array<std::uint8_t, 32> verifier_bytes{};
  fill_random(state);
  fill_random(verifier_bytes);
  std::string verifier_text = base64::encode(verifier_bytes, base64::Alphabet::url);
  const Secret verifier{ByteView(verifier_text)};
  wipe(verifier_text);
  OPENSSL_cleanse(verifier_bytes.data(), verifier_bytes.size());
  // The same string goes into the token request, where OAuth requires the redirect address to
  // match the one used for the authorization.
  const std::string redirect = fmt::format("http://127.0.0.1:{}{}", listener.port, callback_path);
  const std::optional<std::string> url =
      authorization_url(config, redirect, base64::encode(state, base64::Alphabet::url),
                        verifier_challenge(verifier.text()));
  if (!url) return fail(Error::unavailable);

  if (!still_signed_in(env.identity, generation, user_id)) return fail(Error::cancelled);
  if (!env.open_browser(*url)) return fail(Error::transport);
  // A browser that connects before this line waits in the listen queue until the first accept.
  if (!set_blocking(listener.socket.fd(), false)) return fail(Error::transport);

  Attempt waiting(env, flag);
  const Secret code = TRY(waiting.wait_for_code(listener, state, config.issuer));
  // The token exchange needs no port, so the listener is given up as soon as the code is in.
  listener.socket = Descriptor();

  if (raised(flag)) return fail(Error::cancelled);
  // The user may have signed out or switched accounts while the browser was open.
  if (!still_signed_in(env.identity, generation, user_id)) return fail(Error::cancelled);
  const std::optional<net::Url> endpoint = config.issuer.join("oauth/token");
  // Checked before the code and the verifier are sent anywhere.
  if (!endpoint || endpoint->scheme != "https") return fail(Error::unavailable);
  net::Pairs form{{"grant_type", "authorization_code"},
                  {"client_id", config.client_id},
                  {"code", std::string(code.text())},
                  {"code_verifier", std::string(verifier.text())},
                  {"redirect_uri", redirect}};
  Result<net::Response, Error> posted = post_form(*endpoint, form);
  // Wiped before the result is unwrapped, since TRY returns early on a failed request and would
  // leave the values behind.
  for (auto& [name, value] : form) wipe(value);
  net::Response response = TRY(std::move(posted));
  TokenResponse tokens = TRY(parse_token(response));
  // Ties the token to the signed-in user. The subject it yields is what the cloud check gets and
  // what is stored.
  const std::string subject = TRY(bound_subject(tokens.access_token.text(), user_id));
  TRY(validate_session(*env.cloud, tokens.access_token.text(), subject));

  // The keyring may keep its answer, so neither the sign-in nor the register is held while it is
  // asked. The sign-in is told in memory before and after, and what was stored for a sign-in that
  // ended meanwhile goes again; a sign-out's removal asked while the keyring takes the store is the
  // change that stays. The store is asked in the credentials' turn, taken while this is still the
  // running attempt, so that the store of any newer attempt is asked after it and stays.
  const auto current = [&] { return env.identity.while_current(generation, user_id, [] {}); };
  if (!current()) return fail(Error::cancelled);
  const Credential credential{1, subject, tokens.access_token.copy(),
                              expiry_after(env.clock.unix_seconds(), tokens.expires_in),
                              tokens.refresh_token.copy()};
  ChangeTurn turn;
  {
    // A newer attempt needs this same lock to register. It either got in first, and this one stops
    // here, or it comes later and finds the turn already taken. The lock is released before the
    // vault is written.
    const auto held = attempt().lock();
    if (raised(flag) || *held != flag) return fail(Error::cancelled);
    turn = change_turn();
  }
  const Result<void, Error> stored = write(env.vault, user_id, credential, std::move(turn));
  // Asked whether or not the write succeeded, so a sign-in that ended meanwhile is reported as
  // cancelled even if the keyring failed.
  if (!current()) {
    (void)remove_credential(env.vault, user_id, change_turn());
    return fail(Error::cancelled);
  }
  return stored;
}

}  // namespace vorlen::companion_auth
