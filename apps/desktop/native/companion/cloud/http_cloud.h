#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "catalog/companion/cloud_port.h"
#include "native/companion/auth/identity.h"
#include "native/companion/auth/tokens.h"
#include "native/net/http.h"

// The client of the cloud sync service, bound to one sign-in of one account. It never signs in by
// itself: it speaks only while that sign-in holds, with the companion credential of its account.
namespace vorlen::companion_cloud {

using catalog::companion::RenditionKind;
using catalog::companion_job::BootstrapPage;
using catalog::companion_job::CloudFailure;
using catalog::companion_job::CloudResult;

// How this program names its kind and platform to the cloud, as the cloud knows them.
inline constexpr std::string_view client_kind = "mac";
inline constexpr std::string_view client_platform = "macos";

inline constexpr std::size_t max_json_answer = 2 * 1024 * 1024;
inline constexpr std::size_t max_full_upload = 256 * 1024 * 1024;
inline constexpr std::size_t upload_part_size = 5 * 1024 * 1024;
inline constexpr std::uint64_t max_original = 256 * 1024 * 1024;

struct CloudEnv {
  std::optional<net::Url> base;
  std::shared_ptr<companion_auth::Identity> identity;
  std::optional<companion_auth::Config> config;
  companion_auth::Vault vault;
  const Clock* clock = &system_clock();
};

// Whether `text` is a cloud library's id, and a blob's hash: 64 lower-case hex digits.
bool is_library_id(std::string_view text);
bool is_blob_hash(std::string_view text);

// The name of this computer as the name of a cloud library: at most 64 visible characters.
std::optional<std::string> clean_library_name(std::string_view raw);

// A page of a bootstrap listing.
CloudResult<BootstrapPage> parse_bootstrap_page(const json::Value& answer);

enum class Original { received, gone };

class HttpCloud final : public catalog::companion_job::CloudPort {
 public:
  // `unavailable` without a cloud.
  static CloudResult<std::unique_ptr<HttpCloud>> create(CloudEnv env,
                                                        const companion_auth::SignedIn& signed_in);

  // Whether the desktop is still signed in as the account this was made for, for 30 seconds more.
  // Told in memory, so that no request waits on the keyring for it.
  bool authorized() const;
  // The desktop session of the same sign-in, read again, lasts until `expires_at`.
  void renew(std::int64_t expires_at) { expires_at_ = expires_at; }

  // Ends the requests under way, and fails those that follow, once it is cancelled.
  CancellationToken stop;

  struct Exchange {
    std::string method = "GET";
    std::string path;  // Relative to the base, perhaps with a query.
    std::optional<std::string> body;
    std::size_t max_body = max_json_answer;
    std::function<bool(const net::Response& head, ByteView piece)> receive = nullptr;
    bool streamed = false;  // Limited by silence rather than in total.
  };
  // The answer whatever its status.
  CloudResult<net::Response> send_unchecked(const Exchange& exchange);
  // A 2xx answer.
  CloudResult<net::Response> send_request(const Exchange& exchange);
  CloudResult<json::Value> json(std::string_view method, std::string path,
                                std::optional<json::Value> body = std::nullopt);
  static CloudResult<json::Value> read_json(const net::Response& response);

  // The ids of the account's cloud libraries, asked at most once a minute.
  CloudResult<std::vector<std::string>> account_libraries();
  // (used, quota) in bytes.
  CloudResult<std::pair<std::int64_t, std::int64_t>> usage();
  // "GET" reads the state, "POST" asks for deletion, "DELETE" keeps the account.
  CloudResult<json::Value> account_deletion(std::string_view method);
  // Speaks as `device` of `library` from now on, without asking.
  void use_existing_registration(std::string library, std::string device);

  // Whether `ensure_library` names the library after this computer.
  bool name_library = false;

  CloudResult<void> ensure_library(std::string_view library) override;
  CloudResult<void> register_device(std::string_view library, std::string_view device) override;
  CloudResult<std::vector<catalog::companion_job::Delivery>> pull(std::string_view library,
                                                                  std::string_view device,
                                                                  std::int64_t cursor) override;
  CloudResult<std::vector<catalog::companion_job::Receipt>> send(
      std::string_view library, const std::vector<catalog::sync::Operation>& operations) override;
  CloudResult<std::vector<std::pair<std::string, json::Value>>> subscribe(
      std::string_view library, std::string_view device, const std::vector<std::string>& shoots,
      std::int64_t cursor) override;
  CloudResult<void> unsubscribe(std::string_view library, std::string_view device,
                                const std::vector<std::string>& remaining,
                                std::int64_t cursor) override;
  CloudResult<void> upload(std::string_view library, RenditionKind kind, std::string_view hash,
                           ByteView bytes) override;
  CloudResult<void> delete_(std::string_view library, RenditionKind kind,
                            std::string_view hash) override;
  CloudResult<BootstrapPage> cards_snapshot_page(std::string_view library,
                                                 std::optional<std::string_view> after,
                                                 std::optional<std::int64_t> at) override;

  // The records of a library, for its first sync.
  CloudResult<BootstrapPage> bootstrap_page(std::string_view library,
                                            std::optional<std::string_view> after,
                                            std::optional<std::int64_t> at);

  // A thumb or preview, proved by its hash, of at most `limit` bytes.
  CloudResult<Bytes> download_blob(std::string_view library, RenditionKind kind,
                                   std::string_view hash, std::uint64_t limit);
  // Streams an original to `sink`, which may stop it by answering false. Checking what arrived
  // is the caller's work.
  CloudResult<Original> original(std::string_view library, std::string_view hash,
                                 const std::function<bool(ByteView piece)>& sink);
  // Tells the cloud that these originals (1 to 100) are placed on this computer.
  CloudResult<void> mark_placement(std::string_view library,
                                   const std::vector<std::string>& hashes);

 private:
  HttpCloud(CloudEnv env, const companion_auth::SignedIn& signed_in);

  CloudResult<void> upload_full(std::string_view library, std::string_view hash, ByteView bytes);
  std::optional<std::string> library_name();
  // A download path that the cloud named, as a path relative to the base.
  static CloudResult<std::string> download_path(const json::Value& answer);

  struct Registration {
    std::string library;
    std::string device;
    bool operator==(const Registration&) const = default;
  };
  struct Subscription {
    std::string library;
    std::string device;
    std::vector<std::string> shoots;
    bool operator==(const Subscription&) const = default;
  };

  CloudEnv env_;
  std::uint64_t generation_;
  std::string user_id_;
  std::int64_t expires_at_;
  std::optional<std::pair<std::string, bool>> ensured_library_;
  std::optional<Registration> device_registration_;
  std::optional<Registration> blob_registration_;
  std::optional<Subscription> subscription_;
  std::optional<std::pair<Instant, std::vector<std::string>>> libraries_cache_;
  std::optional<std::optional<std::string>> computer_name_;
};

}  // namespace vorlen::companion_cloud
