#pragma once

#include "files/locations.h"
#include "import/copy/layout.h"
#include "native/settings/option_files.h"

// The option files that say where copies go and how. Nothing is cached.
namespace vorlen::import_ipc {

constexpr std::string_view new_shoots_location = "new_shoots_location";
constexpr std::string_view backup_location = "backup_location";
constexpr std::string_view layout_file = "import_layout.json";

// Nothing while none is saved.
files::LocationResult<std::optional<files::PinnedLocation>> read_location(const App& app,
                                                                          std::string_view setting);

// The default layout in place of one that is missing or does not compile.
import::LayoutSettings read_layout(const App& app);
// As `read_layout`, but a file that cannot be read is `unreadable`.
settings::SettingsResult<import::LayoutSettings> load_layout(const App& app);
settings::SettingsResult<void> write_layout(const App& app, const import::LayoutSettings& layout);

struct CopyFlag {
  std::string_view name;
  bool by_default;
  std::string_view title;  // As the settings show it.

  bool read(const App& app) const { return settings::read_flag(app, name, by_default); }
  settings::SettingsResult<bool> load(const App& app) const {
    return settings::load_flag(app, name, by_default);
  }
  settings::SettingsResult<bool> write(const App& app, bool on) const {
    return settings::write_flag(app, name, on);
  }
};

constexpr CopyFlag copy_other_files{"copy_other_files", true,
                                    "Copy videos and other files from cards"};
constexpr CopyFlag backup_enabled{"backup_enabled", false, "Make a backup copy"};
constexpr CopyFlag eject_when_verified{"eject_when_verified", false,
                                       "Eject a card once it is verified"};

}  // namespace vorlen::import_ipc
