#pragma once
// A fatal internal failure: it stops the whole call and reaches Python as
// PanicException. It is never caught below the boundary, except where a
// thread hands it on to the thread that waits for it.

#include <stdexcept>
#include <string>

namespace qv {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

}  // namespace qv
