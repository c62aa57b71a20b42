#pragma once

#include "remote/ControlAccess.h"
#include "remote/DataWire.h"
#include "remote/InstanceList.h"

#include <string>
#include <string_view>

// What a request does, from its bytes to the bytes of the answer, with the
// owner of the meters behind a small interface: no sockets, no threads, no
// processor.
namespace qvr::remote
{
// The owner's side. Called on the server thread; each call returns at once
// (changes are handed on to wherever the owner applies them).
class RemoteControls
{
public:
    virtual ~RemoteControls() = default;

    // Fills in the current readings and settings.
    virtual void fill (DataSnapshot& snapshot) = 0;
    // `id` is plain ASCII without spaces or controls; `normalised` is in 0..1.
    virtual void setParameter (const std::string& id, float normalised) = 0;
    // Steps a parameter to its next value, wrapping (see nextCycleValue).
    virtual void cycleParameter (const std::string& id) = 0;
    virtual void resetStatistics() = 0;
    // The live instances on this machine, this one included (see
    // InstanceList); none where the owner keeps no registry.
    virtual std::vector<InstanceInfo> instances() { return {}; }
    // This instance's port, to mark it in the list.
    virtual int ownPort() { return 0; }
};

// The whole answer to one request. `request` holds the bytes received (all
// of them, or as many as were kept of a longer request); `pairing` is this
// instance's key and where the connection comes from (see controlAllowed).
// Control, the instance list and the report are answered only as
// controlAllowed permits (403 otherwise). Called on the server thread.
std::string respond (std::string_view request, RemoteControls& controls, const Pairing& pairing);
} // namespace qvr::remote

namespace qvr::remote
{
// Whether a complete request is entitled to the places kept for the paired
// phone and this machine: it comes from this machine, or it carries this
// instance's key (see keyPresented). Pure; any thread.
bool isPrivileged (std::string_view request, const Pairing& pairing);

// Whether the report may be drawn for this request (see respond). Pure.
bool reportAllowed (std::string_view request, const Pairing& pairing);
} // namespace qvr::remote
