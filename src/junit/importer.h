// Importing JUnit XML files into per-class JSON files of one module directory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "report/records.h"

namespace ruv::junit {

// Writes one class's record to a class file's stream; called from several
// threads at once when the importer has helpers.
using ClassWriter = std::function<base::Status(base::ByteSink& out, const report::PerClassJSON& record)>;

// Gathers the classes of a run's JUnit files. A class that several files or
// suites name gathers its methods in the order read; its repeated method
// names are numbered as event logs number them. Records wait in a spool
// file rather than in memory, so that memory holds about a megabyte of
// spool buffer for the reading thread and one class's records for each
// thread that writes.
class Importer {
 public:
  // Prepares an import into module_dir, an existing directory, where a
  // hidden staging directory is made for the run and removed with the
  // importer. Class files are written on the calling thread and helpers
  // more, at most base::kMostOpenFiles threads in all, so that no more
  // files than that are open at once. Fails with "cannot create files in
  // the directory: reason" where the staging directory cannot be made, or
  // the spool's error.
  static base::Result<std::unique_ptr<Importer>> Create(std::string module_dir, ClassWriter write,
                                                        unsigned helpers = 0);
  ~Importer();

  // Reads one JUnit XML file into the spool, then writes every class it
  // named, with the methods of earlier files too: a class without a file
  // in the module directory straight there, the others into the staging
  // directory, from where they replace their files once all are written.
  // When reading or writing fails, nothing of the file is kept and the
  // module directory is as before. Returns the number of classes
  // written. Errors: the reason a file did not open, "line L, column C:
  // reason", "creating PATH: cause", "writing PATH: cause" (the writer's
  // error as cause), "closing PATH: cause", "rename FROM: reason".
  base::Result<size_t> ImportFile(std::string_view path);

  // Removes the class files of the module directory (its "*.json" files)
  // that no file imported by this importer wrote, so that the directory
  // holds exactly the classes of this run. Returns how many it removed.
  // Errors: "open DIR: reason", "remove PATH: reason".
  base::Result<size_t> RemoveOthers();

  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

 private:
  class Impl;
  explicit Importer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ruv::junit
