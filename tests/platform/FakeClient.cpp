// Stands in for a Firebird client library: only tells which of the names it was built as.
extern "C" __declspec(dllexport) const char* bgFakeClientName() { return BG_FAKE_CLIENT_NAME; }
