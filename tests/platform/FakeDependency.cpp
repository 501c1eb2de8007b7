// A DLL that the installed stand-in client needs and that lies only beside it.
extern "C" __declspec(dllexport) int bgFakeDependency() { return 42; }
