// A value kept on each thread from one use to the next.
#pragma once

#include <utility>

namespace ruv::base {

// Keeps a value, such as a buffer, on each thread between uses, so that
// work repeated for thousands of files does not allocate and page in its
// memory again each time. An instance takes the thread's value for its life
// and gives it back when it ends; one made while another lives on the same
// thread starts from a moved-from (empty) value, so two never share one and
// the function using it stays reentrant. Tag tells apart the uses of one
// type. The value is only ever touched by the thread that made the instance.
template <typename T, typename Tag>
class BorrowedThreadValue {
 public:
  BorrowedThreadValue() : value_(std::move(kept())) {}
  ~BorrowedThreadValue() { kept() = std::move(value_); }
  BorrowedThreadValue(const BorrowedThreadValue&) = delete;
  BorrowedThreadValue& operator=(const BorrowedThreadValue&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  static T& kept() {
    thread_local T value;
    return value;
  }

  T value_;
};

}  // namespace ruv::base
