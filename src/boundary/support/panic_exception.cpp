#include "boundary/support/panic_exception.hpp"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "boundary/support/process_object.hpp"
#include "boundary/support/py_ref.hpp"
#include "runtime/panic.hpp"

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
// Shown when memory ran out where nothing said what was being built.
constexpr const char* kOutOfMemory = "out of memory";

// The note that names the file an OSError concerns; the command reads it back.
const char* note_verb(qv::IoError::Access access) {
  switch (access) {
    case qv::IoError::Access::Read: return "while reading ";
    case qv::IoError::Access::Write: return "while writing ";
    case qv::IoError::Access::List: return "while listing ";
    case qv::IoError::Access::None: break;
  }
  return nullptr;
}

void set_panic(const char* message) noexcept {
  PyObject* type = panic_exception_type();
  if (!type) return;
  if (!message || !*message) message = kNoMessage;
  // The text may come from anywhere; broken UTF-8 must not hide the failure.
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace"));
  if (!text) return;
  Ref instance = Ref::steal(PyObject_CallOneArg(type, text.get()));
  if (!instance) return;
  PyErr_SetObject(type, instance.get());
}

}  // namespace

PyObject* note_prefixes() {
  Ref notes = Ref::steal(PyDict_New());
  if (!notes) return nullptr;
  for (auto [access, name] : {std::pair{qv::IoError::Access::Read, "read"}, std::pair{qv::IoError::Access::Write, "write"},
                              std::pair{qv::IoError::Access::List, "list"}}) {
    Ref text = Ref::steal(PyUnicode_FromString(note_verb(access)));
    if (!text || PyDict_SetItemString(notes.get(), name, text.get()) < 0) return nullptr;
  }
  return notes.release();
}

PyObject* panic_exception_type() {
  return panic_class.get([] {
    return PyErr_NewExceptionWithDoc("quorvex.PanicException", kPanicDoc, PyExc_BaseException, nullptr);
  });
}

void share_panic_exception_type(PyObject* type) {
  panic_class.get([type] { return Py_NewRef(type); });
}

void raise_panic(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const qv::OutOfMemory& error) {
    PyErr_SetString(PyExc_MemoryError, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, kOutOfMemory);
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
  // One argument only, so str(e) and e.args are the text alone; strerror and
  // filename stay None for the same reason (either would change str(e)).
  Ref instance = Ref::steal(PyObject_CallOneArg(PyExc_OSError, message.get()));
  if (!instance) return;
  if (error.is_os_error()) {
    Ref code = Ref::steal(PyLong_FromLong(error.os_code()));
    if (!code || PyObject_SetAttrString(instance.get(), "errno", code.get()) < 0) return;
  }
  if (const char* verb = note_verb(error.access())) {
    const std::string& path = error.path();
    // File names are bytes; undecodable ones come back whole through os.fsencode.
    Ref name = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!name) return;
    Ref note = Ref::steal(PyUnicode_FromFormat("%s%U", verb, name.get()));
    if (!note) return;
    Ref added = Ref::steal(PyObject_CallMethod(instance.get(), "add_note", "O", note.get()));
    if (!added) return;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
}

}  // namespace qv::py
