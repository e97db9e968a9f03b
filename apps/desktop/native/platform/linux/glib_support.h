#pragma once

#include <glib-object.h>

#include <functional>
#include <future>
#include <memory>

#include "base/io_error.h"
#include "base/thread.h"

// GLib's objects and main loop, in the manner of the rest of the code.
namespace vorlen::platform::glib {

struct Release {
  void operator()(void* object) const { g_object_unref(object); }
  void operator()(char* text) const { g_free(text); }
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
  void operator()(GError* error) const { g_error_free(error); }
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// One reference to an object, or a string that the caller must free.
template <class T>
using Owned = std::unique_ptr<T, Release>;

template <class T>
Owned<T> share(T* object) {
  return Owned<T>(static_cast<T*>((g_object_ref)(object)));
}

// Takes over `error`, which a failed call has set.
IoError take_error(GError* error);

// Queues `task` for the thread that draws. Tasks run in the order in which they were posted.
void post(Task task);

// Runs `task` there and waits for its result; so never from that thread, nor under a lock.
template <class Function>
auto call(Function task) {
  std::packaged_task<decltype(task())()> packaged(std::move(task));
  auto result = packaged.get_future();
  post(std::move(packaged));
  return result.get();
}

// Connects a signal for as long as `object` lives. `Signature` is the signal's, less the user data.
template <class Signature>
struct Signal;

template <class Returned, class... Args>
struct Signal<Returned(Args...)> {
  using Handler = std::function<Returned(Args...)>;

  static Returned invoke(Args... args, void* data) {
    return (*static_cast<Handler*>(data))(args...);
  }

  static void connect(void* object, const char* name, Handler handler) {
    g_signal_connect_data(
        object, name, G_CALLBACK(invoke), new Handler(std::move(handler)),
        [](void* data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags{});
  }
};

// The same, with the signature taken from a lambda.
template <class Lambda>
void connect(void* object, const char* name, Lambda lambda) {
  [&]<class Signature>(std::function<Signature> handler) {
    Signal<Signature>::connect(object, name, std::move(handler));
  }(std::function(std::move(lambda)));
}

}  // namespace vorlen::platform::glib
