/*
 * Makes the process-wide PanicException class on first use and turns C++ failures into pending
 * Python exceptions. raise_panic rethrows the stored exception to get its message and passes it to
 * set_panic, which decodes the message and raises an instance of the class. raise_os_error follows
 * the same path with an IoError's text and OSError. Each step that fails returns early and raises
 * nothing more.
 */
#include "lib/panic_exception.hpp"

#include <cstring>

#include "lib/process_object.hpp"
#include "lib/py_ref.hpp"

namespace qv::py {
namespace {

constinit ProcessObject panic_class;

constexpr const char* kPanicDoc =
    "The exception raised when the native code called from Python fails fatally.\n"
    "\n"
    "Like SystemExit, it derives from BaseException, so that an `except Exception`\n"
    "clause does not swallow it.";

// Shown when the failure carries no text of its own.
constexpr const char* kNoMessage = "native code failed without a message";

void set_panic(const char* message) noexcept {
  PyObject* type = panic_exception_type();
  if (!type) return;
  // A null or empty message is replaced, so the exception always carries some text.
  if (!message || !*message) message = kNoMessage;
  // The text may come from anywhere; broken UTF-8 must not hide the failure.
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace"));
  if (!text) return;
  Ref instance = Ref::steal(PyObject_CallOneArg(type, text.get()));
  if (!instance) return;
  PyErr_SetObject(type, instance.get());
}

}  // namespace

PyObject* panic_exception_type() {
  return panic_class.get([] {
    return PyErr_NewExceptionWithDoc("quorvex.PanicException", kPanicDoc, PyExc_BaseException, nullptr);
  });
}

void raise_panic(std::exception_ptr failure) noexcept {
  try {
    // Rethrowing is the only way to tell a std::exception, which has what(), from anything else,
    // which gets the default text.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    set_panic(error.what());
  } catch (...) {
    set_panic(nullptr);
  }
}

void raise_os_error(const qv::IoError& error) {
  const std::string& text = error.display();
  Ref message = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!message) return;
  // One argument only: errno, strerror and filename stay None.
  Ref instance = Ref::steal(PyObject_CallOneArg(PyExc_OSError, message.get()));
  if (!instance) return;
  // The instance's own class is passed as the type, so the type and the value of the pending
  // exception agree.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
}

}  // namespace qv::py
