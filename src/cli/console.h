// The command layer's two output streams. Only this layer prints.
#pragma once

#include <string_view>

#include "base/stream.h"

namespace ruv::cli {

struct Console {
  base::ByteSink& out;
  base::ByteSink& err;
  // Whether out is a terminal, where output may carry colour.
  bool out_is_terminal = false;
};

// Writes text to the stream. A console that cannot be written to (a closed
// pipe, a full disk) must not change what a command does, so failures are dropped.
inline void Print(base::ByteSink& stream, std::string_view text) { (void)stream.Write(text); }

}  // namespace ruv::cli
