#include "remote/PortChoice.h"

namespace qvr::remote
{
std::vector<int> candidatePorts()
{
    std::vector<int> ports { kFirstPort };
    for (int p = kRangeStart; p <= kRangeEnd; ++p)
        if (p != kFirstPort)
            ports.push_back (p);
    return ports;
}
} // namespace qvr::remote
