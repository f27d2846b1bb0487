#pragma once

// FLOORMAP_ASAN is 1 in a build with AddressSanitizer, which reserves far
// more address space than a memory limit for a test can leave.
#if defined(__SANITIZE_ADDRESS__)
#define FLOORMAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLOORMAP_ASAN 1
#endif
#endif
#ifndef FLOORMAP_ASAN
#define FLOORMAP_ASAN 0
#endif
