// Defaults of the sanitizer runtime for every program of the sanitized build.
//
// GCC 12's runtime intercepts __tls_get_addr and takes a dynamic TLS block whose start lies
// 16 bytes into a page for one with a header that glibc dropped in 2.25; it then reads two
// words before the block as its bounds. The leak checker's thread at exit follows them and
// now and then crashes ("Tracer caught signal 11") after every test passed. Not intercepting
// the call avoids it; blocks of dynamic TLS are then not scanned for pointers.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
