// Importing JUnit XML files into per-class JSON files of one module directory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "record/per_class_json.h"
#include "record/records.h"

namespace ruv::junit {

// Writes one class's record to a class file's stream, with the texts too
// large to hold written from outside it as report::WritePerClassJSON writes
// them; called from several threads at once when the importer has helpers.
using ClassWriter = std::function<base::Status(base::ByteSink& out, const report::PerClassJSON& record,
                                               const report::OutsideStrings& outside)>;

// Gathers the classes of a run's JUnit files. A class that several files or
// suites name gathers its methods in the order read; its repeated method
// names are numbered as event logs number them. Methods wait in a spool file
// rather than in memory (only classes whose files are about to be written
// are held there too), so memory stays bounded by a few MiB of those and
// about the largest class for each writing thread.
class Importer {
 public:
  // Prepares an import into module_dir, an existing directory, where a
  // hidden staging directory is made for the run and removed with the
  // importer. Class files are written on helpers threads, at most
  // base::kMostOpenFiles - 2 of them so that few files are open at once,
  // while a file is read and at its end, where the caller helps; without
  // helpers, on the caller's thread. Fails with "cannot create files in the
  // directory: reason" where the staging directory cannot be made, or the
  // spool's error.
  static base::Result<std::unique_ptr<Importer>> Create(std::string module_dir, ClassWriter write,
                                                        unsigned helpers = 0);
  ~Importer();

  // Reads one JUnit XML file and writes every class it named, with the
  // methods of earlier files too, through the writer: most as soon as their
  // test cases end (the rest at the end of the file), straight into the
  // module directory where no file of its name is there yet, otherwise into
  // the staging directory, from where they all replace their files once
  // every class is written. When reading or writing fails, nothing of the
  // file is kept and the module directory is as before. Returns the number
  // of classes written. Errors: the reason a file did not open, "line L, column C:
  // reason", "creating PATH: cause", "writing PATH: cause" (the writer's
  // error as cause), "closing PATH: cause", "rename FROM: reason".
  base::Result<size_t> ImportFile(std::string_view path);

  // Removes the class files of earlier imports in the module directory that
  // no file imported by this importer wrote, so that the directory holds
  // exactly the classes of this run. Such a file holds one record exactly
  // as WritePerClassJSON writes it and bears the name the importer gives
  // that record's class; a hidden file, one beside an event log of its
  // name ("NAME.events", which the convert command writes beside) and
  // anything that is no such file are left. Returns how many it removed.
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
