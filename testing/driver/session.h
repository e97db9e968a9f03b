#pragma once

#include "native/shell/application.h"
#include "testing/driver/held_reads.h"
#include "testing/driver/scripted_keyring.h"
#include "testing/driver/scripted_platform.h"
#include "testing/driver/scripted_volumes.h"
#include "testing/driver/slow_drive.h"

namespace vorlen::driver {

// Answers the driver's requests, which may overlap. See `docs/architecture.md` for the protocol.
class Session {
 public:
  Session(shell::Application& application, ScriptedPlatform& platform, ScriptedVolumes& volumes,
          ScriptedKeyring& keyring, HeldReads& held_reads)
      : application_(application),
        platform_(platform),
        volumes_(volumes),
        keyring_(keyring),
        held_reads_(held_reads) {}

  void handle(const std::string& line);
  // Lets go of a slow drive and waits a while for the answers that are still due.
  void drain();
  // Whether the end of input is to quit without `drain`, as a user quits while a drive hangs.
  bool quits_undrained() const { return quits_undrained_; }

 private:
  // Takes {"ok": …} or {"error": …}.
  using Reply = std::function<void(json::Value)>;

  Reply expect_reply(const json::Value& id);
  void fetch(const std::string& url, const json::Value& options, const Reply& reply);

  shell::Application& application_;
  ScriptedPlatform& platform_;
  ScriptedVolumes& volumes_;
  ScriptedKeyring& keyring_;
  HeldReads& held_reads_;
  SlowDrive slow_drive_;
  Guarded<int> unanswered_;
  std::condition_variable answered_;
  bool quits_undrained_ = false;
};

}  // namespace vorlen::driver
