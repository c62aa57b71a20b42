#pragma once

#include <vector>

// Where an instance looks for a port: the well-known one first, then a block
// that every instance on the machine walks in the same order, so the page of
// the first instance is always at the same address.
namespace qvr::remote
{
constexpr int kFirstPort = 9881;
constexpr int kRangeStart = 9500;
constexpr int kRangeEnd = 9999;

// kFirstPort, then kRangeStart..kRangeEnd ascending without kFirstPort.
std::vector<int> candidatePorts();
} // namespace qvr::remote
