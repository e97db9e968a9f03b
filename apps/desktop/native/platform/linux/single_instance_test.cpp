#include "native/platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::callback_proxy {
namespace {

using namespace std::chrono_literals;
using namespace std::literals;

// What the running instance heard. The listening thread outlives the test, so it shares this.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<std::string>> links;

  std::vector<std::optional<std::string>> after(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [&] { return links.size() >= count; });
    return links;
  }
};

// No descriptor can be made while this lives: the one accepted from the queue included.
class DescriptorsRunOut {
 public:
  DescriptorsRunOut() {
    getrlimit(RLIMIT_NOFILE, &before_);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit exhausted = before_;
    exhausted.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &exhausted);
  }
  ~DescriptorsRunOut() { setrlimit(RLIMIT_NOFILE, &before_); }

 private:
  rlimit before_{};
};

TEST(SingleInstance, KeepsServingAfterAnAcceptFails) {
  const testing::TempDir runtime;
  const Path path = socket(runtime.path(), "test.vorlen.accept");
  const auto heard = std::make_shared<Heard>();
  testing::must(listen(path, [heard](Launched launched) {
    const std::scoped_lock lock(heard->mutex);
    heard->links.push_back(std::move(launched.url));
    heard->changed.notify_all();
  }));

  // A launch that arrives while this process has no descriptor to spare.
  const files::Descriptor early(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(early.fd(), 0);
  {
    const DescriptorsRunOut run_out;
    sockaddr_un address{.sun_family = AF_UNIX};
    std::ranges::copy(path.native(), address.sun_path);
    ASSERT_EQ(::connect(early.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    const std::string message = "\0\0vorlen\0vorlen://early"s;
    ASSERT_EQ(::send(early.fd(), message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    std::this_thread::sleep_for(300ms);  // The listener meets the full table meanwhile.
  }

  EXPECT_TRUE(testing::must(send(path, "vorlen://later")));
  using Links = std::vector<std::optional<std::string>>;
  EXPECT_EQ(heard->after(2), (Links{"vorlen://early", "vorlen://later"}));
}

}  // namespace
}  // namespace vorlen::callback_proxy
