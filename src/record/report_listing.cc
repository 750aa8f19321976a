/*
 * Lists a report directory two levels deep: its subdirectories are the modules, and their ".json"
 * entries become the files to read. Failing to list the top directory fails the call, while a
 * module's failure is stored in the listing beside what earlier modules gave.
 */
#include "record/report_listing.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "base/dir.h"
#include "base/path.h"

namespace ruv::report {

base::Result<ReportListing> ListReportDir(std::string_view dir) {
  const std::string context = "reading " + std::string(dir);
  // An empty path would list the working directory; it names no directory.
  if (dir.empty()) return base::Fail(base::Error::Wrap(context, base::Error::FromErrno("open", dir, ENOENT)));
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(base::Error::Wrap(context, entries.error()));
  ReportListing listing;
  for (const base::DirEntry& entry : *entries) {
    if (entry.kind != base::EntryKind::kDirectory) continue;
    const std::string path = base::JoinPath(dir, entry.name);
    auto module_entries = base::ListDir(path);
    if (!module_entries) {
      listing.error = base::Error::Wrap("reading " + path, module_entries.error());
      break;
    }
    listing.module_dirs.push_back(entry.name);
    int dir_fd = -1;
    // At the limit, or when opening fails, dir_fd stays -1 and the module's files go by path
    // instead.
    if (listing.open_dirs.size() < base::kMostOpenFiles) {
      if (auto opened = base::File::OpenDirectory(path)) {
        // The files only borrow this descriptor; open_dirs owns it and must outlive their reading.
        dir_fd = opened->fd();
        listing.open_dirs.push_back(std::move(*opened));
      }
    }
    const size_t module = listing.module_dirs.size() - 1;
    for (const base::DirEntry& file : *module_entries) {
      if (file.kind == base::EntryKind::kDirectory || !file.name.ends_with(".json")) continue;
      std::string file_path = base::JoinPath(path, file.name);
      // With AT_FDCWD the name must be the whole path, since it is resolved from the working
      // directory.
      listing.files.push_back(dir_fd >= 0 ? ClassFile{dir_fd, file.name, std::move(file_path), module}
                                          : ClassFile{AT_FDCWD, file_path, file_path, module});
    }
  }
  return listing;
}

}  // namespace ruv::report
