// The bytes of a text as unsigned values, and 16-byte blocks of them for the SSE2 loops.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkvane {

inline const uint8_t* AsBytes(const char* S) {
    return reinterpret_cast<const uint8_t*>(S);
}

#if defined(__SSE2__)
/// The 16 bytes from P on, unaligned.
inline __m128i LoadBlock(const uint8_t* P) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

/// A block of 16 times C.
inline __m128i BroadcastByte(uint8_t C) {
    return _mm_set1_epi8(static_cast<char>(C));
}
#endif

} // namespace linkvane
