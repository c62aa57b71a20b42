#pragma once

namespace qvr::remote
{
// The remote meter page, served for every request that names no other route.
extern const char* const kRemotePage;
} // namespace qvr::remote
