/*
 * Answers a folder request from the command line when the smoke flag is given, and through the
 * user's dialog otherwise. An absent flag gives no path, and only that leads on to the dialog. A
 * malformed flag or a failed condition gives a refusal, which `TRY` passes straight to the caller.
 */
#include "native/bridge/rc_smoke.h"

#include "files/dir.h"
#include "native/platform/process.h"

namespace vorlen::rc_smoke {
namespace {

constexpr std::string_view flag = "--vorlen-rc-smoke-root";
constexpr auto refused = std::unexpected(platform::PickError::unavailable);

platform::Picked requested_folder(const std::vector<std::string>& arguments) {
  std::optional<Path> requested;
  for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
    if (!argument->starts_with(flag)) continue;
    // The value must be the next argument: the flag with `=` and a path attached, a second flag,
    // or one at the very end is refused. The increment also moves past the value.
    if (*argument != flag || requested || ++argument == arguments.end()) return refused;
    requested = *argument;
  }
  return requested;
}

// Whether `path` is absolute, leads through no link and no "..", and is of that kind.
bool is_plain(const Path& path, files::FileKind kind) {
  for (const Path& component : path) {
    if (component == "..") return false;
  }
  const IoResult<Path> resolved = files::canonical(path);
  // `canonical` resolves links and makes the path absolute, so a link or a relative path no longer
  // equals the normalized text.
  return resolved && *resolved == path.lexically_normal() &&
         files::stat_path(path).value_or(files::Metadata()).kind == kind;
}

bool is_strictly_below(const Path& path, const Path& folder) {
  const Path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  // Below `/t/run`, `/t/run/a` gives `a` and passes; `/t/run` itself gives `.` and `/t/b` gives
  // `../b`, and both fail.
  return !relative.empty() && *relative.begin() != "." && *relative.begin() != "..";
}

}  // namespace

platform::Picked folder(const bridge::BuildSettings& settings,
                        const std::vector<std::string>& arguments, Purpose purpose) {
  const std::optional<Path> run = TRY(requested_folder(arguments));
  if (!run) return std::nullopt;
  const Path root = settings.smoke_root;
  const Path answer = *run / (purpose == Purpose::source ? "fixtures" : "libraries");
  const bool prepared = platform::user_name() == settings.smoke_account &&
                        is_plain(root / ".vorlen-test-root", files::FileKind::regular) &&
                        is_strictly_below(*run, root / "rc-smoke") &&
                        is_plain(*run / ".vorlen-rc-smoke", files::FileKind::regular) &&
                        is_plain(answer, files::FileKind::directory);
  if (!prepared) return refused;
  return answer;
}

platform::Picked pick_folder(const App& app, Purpose purpose, const std::optional<Path>& start) {
  std::optional<Path> scripted = TRY(folder(app.settings(), app.arguments(), purpose));
  if (scripted) return scripted;
  return app.platform().dialogs->pick_folder(start);
}

}  // namespace vorlen::rc_smoke
