/*
 * Zeros a caller's buffer through the platform's own wiping call; null data or zero size does
 * nothing.
 */
#include "Secret.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <string.h>
#endif

namespace platform {

void wipeBytes(void* data, std::size_t size)
{
    if (!data || !size) return;
#ifdef _WIN32
    SecureZeroMemory(data, size);
#else
    explicit_bzero(data, size);
#endif
}

}  // namespace platform
