/* A library with only one of the operations, for the loader's missing-symbol case. */
__attribute__((visibility("default"))) void* skwinet_InternetOpenA(void) { return 0; }
