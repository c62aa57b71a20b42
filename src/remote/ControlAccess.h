#pragma once

#include "remote/HttpProtocol.h"

#include <string_view>

// Who may change the plug-in over the network. The control routes are plain
// GETs, so any web page the user has open could fire them with an image tag,
// and a page on a hostile domain that re-resolves to this machine (DNS
// rebinding) could even read our answers. Browsers say where a request comes
// from, but only to trustworthy destinations (loopback): a request from any
// page to our LAN address arrives without a mark. So a control request to a
// LAN address must carry the instance's pairing key, which only the phone
// that scanned the QR code has (the page sends it as a custom header, which
// a page of another origin cannot add without a CORS preflight we never
// grant). Requests to a loopback address keep the rules over the marks.
// Pure: no sockets, no threads; callable on any thread.
namespace qvr::remote
{
// The header the page sends the pairing key in.
constexpr std::string_view kPairingKeyHeader = "X-Varnolt-Key";

// What the rules need besides the request's own headers.
struct Pairing
{
    std::string_view key;        // this instance's key; empty matches nothing
    bool peerIsLoopback = false; // the connection comes from this machine
};

// True for an IPv4 literal in dotted decimal, a bracketed IPv6 literal or
// "localhost", each with an optional ":port". A DNS name is false: a browser
// fooled by rebinding still sends the hostile name it thinks it talks to.
bool isAddressHost (std::string_view host);

// True for a Host naming this machine: 127.0.0.0/8, [::1] or "localhost",
// each with an optional ":port".
bool isLoopbackHost (std::string_view host);

// Whether a control request with these headers may act:
// - "Sec-Fetch-Site", if sent, is "same-origin" or "none" (typed or bookmarked);
//   "same-site" is refused too: another port of this machine is another origin;
// - "Origin", if sent, is "http://" followed by the request's own Host;
// - "Host", if sent, names an address (see isAddressHost), and only one address;
// - the header block was read to its blank line: a request cut short, or too
//   long to keep, could hide any of the above;
// - unless the connection comes from this machine and its Host is a loopback
//   one (isLoopbackHost) or missing: every X-Varnolt-Key header holds the
//   pairing key, and there is at least one.
bool controlAllowed (const HeaderBlock& block, const Pairing& pairing);

// Whether the request proves it holds this instance's key: control is allowed
// (above) and every X-Varnolt-Key header holds the key, with at least one,
// wherever the request comes from. A page of another origin cannot send the
// header (it needs a preflight we never grant), so only our own paired page
// and programs that were given the key pass; loopback alone is not enough,
// since any page may read our loopback answers.
bool keyPresented (const HeaderBlock& block, const Pairing& pairing);
} // namespace qvr::remote
