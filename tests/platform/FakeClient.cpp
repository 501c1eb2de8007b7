// Stands in for a Firebird client library: only tells which of the names it was built as.
extern "C" __declspec(dllexport) const char* bgFakeClientName() { return BG_FAKE_CLIENT_NAME; }

#ifdef BG_FAKE_CLIENT_DEPENDS
// As a real client needs the DLLs of its installation: this one loads only where bgfakedep.dll is found.
extern "C" __declspec(dllimport) int bgFakeDependency();
extern "C" __declspec(dllexport) int bgFakeClientDependency() { return bgFakeDependency(); }
#endif
