#include <Python.h>

static PyModuleDef quorvex_module = {PyModuleDef_HEAD_INIT, "quorvex", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_quorvex() { return PyModule_Create(&quorvex_module); }
