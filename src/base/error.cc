/*
 * Builds failure values whose text is complete once they are made, while the errno stays on the
 * error that met it and is found by walking the chain of causes.
 */
#include "base/error.h"

#include <cstring>

#include "base/text.h"

namespace ruv::base {

Error::Error(std::string message, int errnum) : message_(std::move(message)), errnum_(errnum) {}

Error Error::FromErrno(std::string_view op, std::string_view path, int errnum) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += ErrnoText(errnum);
  return Error(std::move(message), errnum);
}

Error Error::Wrap(std::string_view context, Error cause) {
  std::string message(context);
  message += ": ";
  message += cause.message_;
  // The wrapper's own errnum_ stays 0, so errnum() walks on to the cause: an ENOENT error wrapped
  // twice still yields ENOENT.
  Error wrapped(std::move(message));
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

int Error::errnum() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->errnum_ != 0) return e->errnum_;
  }
  return 0;
}

std::string ErrnoText(int errnum) {
  // strerror capitalises its first word; messages here are lower-case throughout.
  return LowerFirstLetter(std::strerror(errnum));
}

}  // namespace ruv::base
