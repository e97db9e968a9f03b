#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

// The saves that the end of the process waits for: a setting changed just before a quit must be
// there at the next start. A command's wait for the user or the desktop is no part of them.
namespace vorlen::bridge {

class WritesUnderWay {
 public:
  // One write under way, from its start until it has landed.
  class Permit {
   public:
    explicit Permit(WritesUnderWay& writes) : writes_(&writes) { writes.begin(); }
    Permit(Permit&& other) noexcept : writes_(std::exchange(other.writes_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (writes_) writes_->end();
    }

   private:
    WritesUnderWay* writes_;
  };

  // Whether every write has landed by the end of `patience`. One may still start meanwhile.
  bool wait(std::chrono::milliseconds patience);

 private:
  void begin();
  void end();

  std::mutex mutex_;
  std::condition_variable landed_;
  std::size_t under_way_ = 0;
};

}  // namespace vorlen::bridge
