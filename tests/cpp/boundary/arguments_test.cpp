// Argument reading under an interpreter that the test starts: a body that
// makes its value without reading every parameter, or reads past the last,
// fails the call with PanicException; the value of a body that reads them
// all, and the error of a read or a body that fails, pass through unchanged.

#include <Python.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "boundary/support/boxed.hpp"
#include "boundary/support/class_support.hpp"
#include "boundary/support/method_table.hpp"
#include "boundary/support/py_ref.hpp"

namespace qv::py {
namespace {

// One interpreter for the whole binary, never finalized, as an extension
// module sees it. Every object comes from malloc, where leak checking can
// follow the references between objects.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    PyPreConfig pre;
    PyPreConfig_InitIsolatedConfig(&pre);
    pre.allocator = PYMEM_ALLOCATOR_MALLOC;
    ASSERT_FALSE(PyStatus_Exception(Py_PreInitialize(&pre)));
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    ASSERT_FALSE(PyStatus_Exception(status));
  }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const interpreter =
    ::testing::AddGlobalTestEnvironment(new Interpreter);

// The exception that is set, as its class and its text; cleared.
struct Raised {
  PyObject* type = nullptr;  // classes outlive the test
  std::string text;
};

Raised take_raised() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const Ref owned_type = Ref::steal(type), owned_value = Ref::steal(value), owned_traceback = Ref::steal(traceback);
  Raised raised{type, {}};
  if (value) {
    const Ref text = Ref::steal(PyObject_Str(value));
    if (text) raised.text = PyUnicode_AsUTF8(text.get());
  }
  return raised;
}

constexpr const char* kParams[] = {"a", "b", "c"};
constexpr Signature kSignature{"f()", kParams};

// Calls f through with_arguments: `positional` first, then `keywords` as
// (name, value) pairs.
template <class Body>
PyObject* call_f(Body body, const std::vector<long>& positional,
                 const std::vector<std::pair<const char*, long>>& keywords = {}) {
  std::vector<Ref> values;
  for (long v : positional) values.push_back(Ref::steal(PyLong_FromLong(v)));
  for (const auto& [name, v] : keywords) values.push_back(Ref::steal(PyLong_FromLong(v)));
  Ref kwnames;
  if (!keywords.empty()) {
    kwnames = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(keywords.size())));
    for (std::size_t i = 0; i < keywords.size(); ++i)
      PyTuple_SET_ITEM(kwnames.get(), static_cast<Py_ssize_t>(i), PyUnicode_FromString(keywords[i].first));
  }
  std::vector<PyObject*> args;
  for (const Ref& v : values) args.push_back(v.get());
  return with_arguments(kSignature, args.data(), static_cast<Py_ssize_t>(positional.size()), kwnames.get(), body);
}

// A body that reads `reads` arguments into `read`, stopping at a failed read,
// and then returns a new reference to `value`.
auto reading(std::size_t reads, std::vector<std::size_t>& read, PyObject* value) {
  return [reads, &read, value](Arguments& a) -> PyObject* {
    for (std::size_t i = 0; i < reads; ++i) {
      std::size_t v = 0;
      if (!a.read(v)) return nullptr;
      read.push_back(v);
    }
    return Py_NewRef(value);
  };
}

TEST(Arguments, AValueMadeWithoutEveryParameterReadIsAPanic) {
  struct Case {
    std::size_t reads;
    const char* panic;  // null: the body's value is the call's
  };
  const Case cases[] = {
      {3, nullptr},
      {2, "f() made its value without reading its parameter 'c'"},
      {0, "f() made its value without reading its parameter 'a'"},
      {4, "f() read more arguments than its 3 parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads);
    const Ref value = Ref::steal(PyList_New(0));
    ASSERT_TRUE(value);
    const Py_ssize_t held = Py_REFCNT(value.get());
    std::vector<std::size_t> read;
    const Ref result = Ref::steal(call_f(reading(c.reads, read, value.get()), {1, 2, 3}));
    if (!c.panic) {
      EXPECT_FALSE(PyErr_Occurred());
      EXPECT_EQ(result.get(), value.get());
      EXPECT_EQ(read, (std::vector<std::size_t>{1, 2, 3}));
      continue;
    }
    EXPECT_FALSE(result);
    const Raised raised = take_raised();
    EXPECT_EQ(raised.type, panic_exception_type());
    EXPECT_EQ(raised.text, c.panic);
    // The value the body made is let go of, not leaked.
    EXPECT_EQ(Py_REFCNT(value.get()), held);
  }
}

TEST(Arguments, ReadsFollowTheParametersWhateverOrderTheKeywordsCameIn) {
  const Ref value = Ref::steal(PyList_New(0));
  std::vector<std::size_t> read;
  const Ref result = Ref::steal(call_f(reading(3, read, value.get()), {1}, {{"c", 3}, {"b", 2}}));
  ASSERT_TRUE(result) << take_raised().text;
  EXPECT_EQ(read, (std::vector<std::size_t>{1, 2, 3}));
}

// A body that fails returns null with its own error set: that error is the
// call's, whatever was read before it.
TEST(Arguments, AFailedReadOrBodyKeepsItsOwnError) {
  const Ref value = Ref::steal(PyList_New(0));
  std::vector<std::size_t> read;
  // b is a float: the second read fails with the TypeError that names it.
  std::vector<Ref> values;
  values.push_back(Ref::steal(PyLong_FromLong(1)));
  values.push_back(Ref::steal(PyFloat_FromDouble(2.5)));
  values.push_back(Ref::steal(PyLong_FromLong(3)));
  PyObject* args[] = {values[0].get(), values[1].get(), values[2].get()};
  EXPECT_FALSE(with_arguments(kSignature, args, 3, nullptr, reading(3, read, value.get())));
  Raised raised = take_raised();
  EXPECT_EQ(raised.type, PyExc_TypeError);
  EXPECT_EQ(raised.text.rfind("argument 'b': ", 0), 0u) << raised.text;

  EXPECT_FALSE(call_f(
      [](Arguments& a) -> PyObject* {
        std::size_t first = 0;
        if (!a.read(first)) return nullptr;
        PyErr_SetString(PyExc_ValueError, "refused after one read");
        return nullptr;
      },
      {1, 2, 3}));
  raised = take_raised();
  EXPECT_EQ(raised.type, PyExc_ValueError);
  EXPECT_EQ(raised.text, "refused after one read");
}

struct Pair {
  std::size_t first = 0;
  std::size_t second = 0;
};

constexpr const char* kPairParams[] = {"first", "second"};
constexpr Constructor kPair{{"Pair.__new__()", kPairParams}, "Two counts."};

PyTypeObject* pair_type() {
  static PyType_Slot slots[] = {{Py_tp_dealloc, slot(&box_dealloc<Pair>)}, {0, nullptr}};
  static PyType_Spec spec{"builtins.Pair", sizeof(Boxed<Pair>), 0, Py_TPFLAGS_DEFAULT, slots};
  static PyObject* type = make_type(spec);
  return reinterpret_cast<PyTypeObject*>(type);
}

TEST(Arguments, AConstructorThatLeavesAFieldUnreadIsAPanic) {
  PyTypeObject* type = pair_type();
  ASSERT_TRUE(type);
  const Ref args = Ref::steal(Py_BuildValue("(kk)", 4ul, 5ul));
  const auto both = [](Arguments& a, Pair& p) { return a.read(p.first) && a.read(p.second); };
  const Ref whole = Ref::steal(construct<Pair>(type, args.get(), nullptr, kPair.signature, both));
  ASSERT_TRUE(whole) << take_raised().text;
  EXPECT_EQ(unbox<Pair>(whole.get()).first, 4u);
  EXPECT_EQ(unbox<Pair>(whole.get()).second, 5u);

  const auto first_only = [](Arguments& a, Pair& p) { return a.read(p.first); };
  const Ref half = Ref::steal(construct<Pair>(type, args.get(), nullptr, kPair.signature, first_only));
  EXPECT_FALSE(half);
  const Raised raised = take_raised();
  EXPECT_EQ(raised.type, panic_exception_type());
  EXPECT_EQ(raised.text, "Pair.__new__() made its value without reading its parameter 'second'");
}

// The docstring from which the interpreter reads a signature: a class is
// named without its __new__.
TEST(Callable, DocstringStartsWithTheSignatureLine) {
  EXPECT_EQ(docstring(kPair), "Pair(first, second)\n--\n\nTwo counts.");
  EXPECT_EQ(docstring(Callable{kSignature, "Adds."}), "f(a, b, c)\n--\n\nAdds.");
  EXPECT_EQ(bare_name(kSignature), "f");
  EXPECT_EQ(bare_name(kPair.signature), "Pair");
}

}  // namespace
}  // namespace qv::py
