// Writes one output file whose whole content comes from a content producer.
// Beside the file handle because both commands and the report pipeline
// write their outputs through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace ruv::base {

// Writes a file's whole content to the stream it is given.
using ContentProducer = std::function<Status(ByteSink&)>;

// Creates or truncates path (0666 before the umask), runs the producer on the
// unbuffered file and closes it. A file whose content was not completely
// written and closed is removed. Errors: "creating PATH: cause",
// "writing PATH: cause", "closing PATH: cause".
Status writeToFile(std::string_view path, const ContentProducer& produce);

// What writing a file does where its name is taken already.
enum class Existing {
  kReplace,  // truncates the file there
  kRefuse,   // fails at creating, with errnum EEXIST, before the producer runs
};

// writeToFile for name relative to the directory open as dir (see
// File::CreateAt); path names the file in messages.
Status writeToFileAt(int dir, const std::string& name, const std::string& path, const ContentProducer& produce,
                     Existing existing = Existing::kReplace);

}  // namespace ruv::base
