// The error value that every fallible operation returns.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace ruv::base {

// A failure: a message that reads "context: cause", the wrapped cause kept
// reachable, and the errno where the system gave one.
class Error {
 public:
  explicit Error(std::string message, int errnum = 0);

  // An operating-system failure worded "op path: reason", e.g.
  // "open logs/a.events: no such file or directory".
  static Error FromErrno(std::string_view op, std::string_view path, int errnum);

  // "context: cause.message()", keeping the cause inside.
  static Error Wrap(std::string_view context, Error cause);

  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // The errno of this error or of the nearest cause that has one; 0 if none.
  int errnum() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int errnum_ = 0;
};

// The system's reason for errnum in lower case, as messages show it.
std::string ErrnoText(int errnum);

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }

}  // namespace ruv::base
