// Reading per-class files for the report, the summary and the history:
// straight into the arena that holds the reader's texts, decoded and
// rendered only when not in the written form already, on several threads
// in reading order.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "record/rendered_class.h"
#include "record/report_listing.h"

namespace ruv::report {

// What RenderClass gives for the record that ReadPerClassJSONFromFile reads
// from the file name in the open directory dir, with the same errors,
// unwrapped; path names the file in messages. A file in the written form
// (ScanWrittenForm) is kept in texts as it was read. Opening by name in an
// open directory saves the kernel walking the directory's path for each file
// of a directory that is read whole.
base::Result<RenderedClass> ReadRenderedClassAt(int dir, const std::string& name, std::string_view path,
                                                TextArena& texts);

// Reads every file of files with ReadRenderedClassAt on texts.size()
// threads, the caller's among them, thread t into texts[t], and hands each
// record to take(i, record, t) on the thread that read files[i]; take runs
// on several threads at once, never twice at once with the same t, so that
// it may use texts[t] and a slot of its own without a lock. Returns the
// failure that a reading in order would meet first, as "reading PATH:
// cause"; the files before it have all been handed to take, and of those
// after it some may have been. Returns once every thread is done.
base::Status ReadListedClasses(std::span<const ClassFile> files, std::span<TextArena> texts,
                               const std::function<void(size_t i, RenderedClass& record, unsigned thread)>& take);

}  // namespace ruv::report
