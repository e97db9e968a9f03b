#include <gio/gio.h>

#include "files/mounts.h"
#include "files/progress.h"
#include "native/platform/linux/glib_support.h"
#include "native/platform/trash.h"

namespace vorlen::platform {
namespace {

using catalog::TrashSupport;

glib::Owned<GFile> file_at(const Path& path) {
  return glib::Owned<GFile>(g_file_new_for_path(path.c_str()));
}

class PlatformTrash final : public catalog::TrashMover {
 public:
  std::optional<catalog::Drive> drive(const Path& file) const override {
    const Path mount_point = files::volume_key(file, files::read_mount_table());
    if (mount_point.empty()) return std::nullopt;
    const std::string name = mount_point.filename();
    return catalog::Drive{mount_point, name.empty() ? "This drive" : name};
  }

  TrashSupport support(const Path& file) const override {
    constexpr const char* can_trash = G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH;
    glib::Owned<GFileInfo> info;
    // GIO looks at the file and at the drive's top folders itself, a call of the drive's each.
    files::with_progress_watched([&] {
      info = glib::Owned<GFileInfo>(g_file_query_info(
          file_at(file).get(), can_trash, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
    });
    if (!info || g_file_info_has_attribute(info.get(), can_trash) == 0)
      return TrashSupport::unknown;
    return g_file_info_get_attribute_boolean(info.get(), can_trash) != 0
               ? TrashSupport::supported
               : TrashSupport::unsupported;
  }

  IoResult<void> move_to_trash(const Path& file) const override {
    GError* error = nullptr;
    gboolean moved = 0;
    // A move to a drive's Trash folder is a dozen calls of the drive: finding the folder, making
    // it where it is missing, writing the file's note there and renaming the file.
    files::with_progress_watched(
        [&] { moved = g_file_trash(file_at(file).get(), nullptr, &error); });
    if (moved == 0) return fail(glib::take_error(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<catalog::TrashMover> native_trash() {
  return std::make_shared<PlatformTrash>();
}

}  // namespace vorlen::platform
