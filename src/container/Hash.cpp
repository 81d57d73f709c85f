// The container's check values: XXH3-64 of xxHash 0.8, header-only
// (XXH_INLINE_ALL), so that nothing is linked on any platform and none of its
// symbols can reach the library's export table.
#include "Format.h"

#include <new>

#include "common/ByteOrder.h"

// GCC 12 sees, in the streaming update inlined for the digest's 8-byte
// pieces, branches for long inputs that cannot run, and warns of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Orvane::Data::Container {

std::uint64_t frameChecksum(int version, std::uint64_t index, const std::uint8_t* data, std::size_t length)
{
    return version >= 2 ? XXH3_64bits_withSeed(data, length, index) : XXH3_64bits(data, length);
}

FrameDigest::FrameDigest() : state(XXH3_createState())
{
    if (state == nullptr)
        throw std::bad_alloc();
    reset();
}

FrameDigest::~FrameDigest() { XXH3_freeState(static_cast<XXH3_state_t*>(state)); }

void FrameDigest::reset() { XXH3_64bits_reset(static_cast<XXH3_state_t*>(state)); }

void FrameDigest::add(std::uint64_t checkValue)
{
    std::uint8_t bytes[8];
    Compression::internal::storeLE64(bytes, checkValue);
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, sizeof bytes);
}

std::uint64_t FrameDigest::value() const { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state)); }

} // namespace Orvane::Data::Container
