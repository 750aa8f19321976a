// A network of a test's own, for servers that listen on every interface.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ruv::testing {

// Runs body in a child process inside a network namespace of its own whose
// only interface is loopback, so that a server listening on every interface
// there is reachable from loopback alone, and a fixed port is always free.
// Returns what body returned; nothing when the system does not allow such a
// namespace, with the reason in why_not. Assertions inside body do not reach
// the test, so body reports through its result; an exception it throws, or
// a child that dies, fails the test.
std::optional<std::string> InPrivateNetwork(const std::function<std::string()>& body, std::string& why_not);

}  // namespace ruv::testing
