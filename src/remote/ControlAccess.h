#pragma once

#include "remote/HttpProtocol.h"

#include <string_view>

// Who may change the plug-in over the network. The control routes are plain
// GETs, so any web page the user has open could fire them with an image tag,
// and a page on a hostile domain that re-resolves to this machine (DNS
// rebinding) could even read our answers. Browsers say where a request comes
// from; requests they mark as coming from somewhere else are refused.
// Programs (curl, scripts, the phone's first visit by QR code) send none of
// these marks and are let through.
namespace qvr::remote
{
// True for an IPv4 literal in dotted decimal, a bracketed IPv6 literal or
// "localhost", each with an optional ":port". A DNS name is false: a browser
// fooled by rebinding still sends the hostile name it thinks it talks to.
bool isAddressHost (std::string_view host);

// Whether a control request with these headers may act:
// - "Sec-Fetch-Site", if sent, is "same-origin" or "none" (typed or bookmarked);
//   "same-site" is refused too: another port of this machine is another origin;
// - "Origin", if sent, is "http://" followed by the request's own Host;
// - "Host", if sent, names an address (see isAddressHost), and only one address;
// - the header block was read to its blank line: a request cut short, or too
//   long to keep, could hide any of the above.
bool controlAllowed (const HeaderBlock& block);
} // namespace qvr::remote
