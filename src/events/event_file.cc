/*
 * Derives a class name from a log's path: "logs/FooTest.events" gives "FooTest"; other endings
 * stay.
 */
#include "events/event_file.h"

#include "base/path.h"

namespace ruv::events {
namespace {

constexpr std::string_view kExtension = ".events";

}  // namespace

std::string ClassNameOf(std::string_view path) {
  std::string name = base::BasePath(path);
  if (name.ends_with(kExtension)) name.resize(name.size() - kExtension.size());
  return name;
}

}  // namespace ruv::events
