/*
 * Writes the /data JSON by walking kDataWire in order, writing each member's key and then the
 * value picked by whichever member pointer is set. Numbers go through formatFixed with the
 * member's decimals and substitute, and a switch reads that text back.
 */
#include "remote/DataWire.h"

#include "remote/HttpProtocol.h"
#include "text/DecimalNumber.h"

#include <cstdio>
#include <cstdlib>

namespace qvr::remote
{
void appendJsonString (std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if ((unsigned char) c < 0x20)
        {
            char esc[8];
            std::snprintf (esc, sizeof (esc), "\\u%04x", (unsigned) (unsigned char) c);
            out += esc;
        }
        else
        {
            out += c;
        }
    }
    out += '"';
}

namespace
{
void appendValue (std::string& out, const WireMember& m, const DataSnapshot& s)
{
    if (m.number != nullptr)
    {
        const auto text = formatFixed (s.*m.number, m.decimals, m.substitute);
        if (! m.asSwitch)
            out += text;
        else // decided on the value as written, so a switch and its number agree
            out += qvr::text::readDecimalPrefix (text).value > 0.5 ? "true" : "false";
    }
    else if (m.integer != nullptr)
        out += std::to_string (s.*m.integer);
    else if (m.flag != nullptr)
        out += s.*m.flag ? "true" : "false";
    else if (m.text != nullptr)
        appendJsonString (out, s.*m.text);
    else
        out += "null";
}
} // namespace

std::string buildDataJson (const DataSnapshot& s)
{
    std::string out;
    out.reserve (640);
    out += '{';
    for (const auto& m : kDataWire)
    {
        // Until the first member is written, out holds only "{", so every member but the first
        // gets a leading comma.
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += m.key;
        out += "\":";
        appendValue (out, m, s);
    }
    out += '}';
    return out;
}
} // namespace qvr::remote
