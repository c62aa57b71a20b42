#pragma once

#include "remote/RegistryFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The instances on this machine as the page lists them, read from the port
// registry. The registry is the user's own file, but whatever stands in it
// is held to the shapes we write: a port number, a cleaned label and format,
// and a key only when it looks like one of ours. Pure; any thread.
namespace qvr::remote
{
// The tag our entries carry in the registry's "plugin" member.
constexpr const char* kRegistryTag = "Morvik";
// Instances listed at most; a registry with more is no studio's.
constexpr std::size_t kMaxListed = 64;
// Entries whose liveness is looked up at most, per reading of the registry:
// a file planted full of entries costs no more than this.
constexpr std::size_t kMaxChecked = 128;
// Characters of a format name at most.
constexpr std::size_t kMaxFormatChars = 16;

struct InstanceInfo
{
    int port = 0;
    std::string label;
    std::string format;
    std::string key; // empty when unknown
    std::int64_t pid = 0;
};

// Whether the entry's process still runs and its port still serves.
using LivenessCheck = std::function<bool (std::int64_t pid, int port)>;

// Our entries in the registry whose process `isLive` confirms, by port,
// one per port (the first in file order), at most kMaxListed, asking `isLive`
// about at most kMaxChecked entries. An entry
// without a label (written before labels were recorded) gets the label of
// an unnamed host with its port.
std::vector<InstanceInfo> liveInstances (const registry::Entries& entries, const LivenessCheck& isLive);

// `list` with `own` in its place (replacing an entry for the same port):
// an instance always lists itself, with its label as it is now, even when
// the registry could not record it.
std::vector<InstanceInfo> withOwn (std::vector<InstanceInfo> list, const InstanceInfo& own);

// The /instances JSON: {"instances":[{"port":P,"label":"L","format":"F","self":B}...]},
// each with "key" after "self" only when `withKeys` and the key is known.
std::string buildInstancesJson (const std::vector<InstanceInfo>& list, int ownPort, bool withKeys);
} // namespace qvr::remote
