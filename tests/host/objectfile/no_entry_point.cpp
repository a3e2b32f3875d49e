// A shared library that exports something, but not the entry point of an object file.
extern "C" __attribute__((visibility("default"))) int quadsim_object_module_missing() {
    return 0;
}
