#include "base/error.h"

#include <cctype>
#include <cstring>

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
  std::string text = std::strerror(errnum);
  // strerror capitalises its first word; messages here are lower-case throughout.
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace ruv::base
