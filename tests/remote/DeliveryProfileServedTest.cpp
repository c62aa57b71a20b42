// The delivery profile chosen for an instance, over real loopback sockets:
// the page changes it as it changes the other controls (the pairing key
// decides on a LAN address; the change lands on the message thread), /data
// shows it with the choices, and /report.pdf and /report.png draw its verdict.
#include "RemoteTestSupport.h"
#include "processor/DeliveryProfile.h"
#include "remote/HttpProtocol.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace remote_test;
using testing_support::Host;

namespace
{
int choiceOf (const char* name)
{
    const int choice = qvr::processor::profileChoiceOf (name);
    EXPECT_GT (choice, 0) << name;
    return choice;
}

std::string normalisedOf (const char* name)
{
    return std::to_string (qvr::processor::profileToNormalised (choiceOf (name)));
}

// Changes land in order on the message thread: once a later DC switch
// change (a program's request over loopback) has landed, every earlier
// request has been dealt with.
void flushPostedChanges (Host& host, int port)
{
    auto* dc = host->parameters.getParameter ("dcRemove");
    const bool wasOn = dc->getValue() > 0.5f;
    ASSERT_EQ (get (port, wasOn ? "/set?p=dcRemove&v=0" : "/set?p=dcRemove&v=1").body, "ok");
    ASSERT_TRUE (pumpUntil ([&] { return (dc->getValue() > 0.5f) != wasOn; }));
}

// The PDF's text as pdftotext lays it out.
juce::String pdfText (const std::string& bytes)
{
    const auto pdf = juce::File::createTempFile (".pdf");
    pdf.replaceWithData (bytes.data(), bytes.size());
    const auto text = pdf.getSiblingFile (pdf.getFileNameWithoutExtension() + ".txt");
    const int status =
        std::system (("pdftotext -layout '" + pdf.getFullPathName() + "' '" + text.getFullPathName() + "'").toRawUTF8());
    const auto words = status == 0 ? text.loadFileAsString() : juce::String ("pdftotext failed");
    pdf.deleteFile();
    text.deleteFile();
    return words;
}

// The line of the text that holds `title`, or nothing.
juce::String lineWith (const juce::String& text, const juce::String& title)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (title))
            return line;
    return {};
}
} // namespace

TEST (DeliveryProfileServed, ChosenWithThePairingKeyOnlyAndShownInData)
{
    Host host;
    const int port = host->getServerPort();
    ASSERT_TRUE (host->isServerRunning());
    const std::string key = host->getPairingKey().toStdString();
    const std::string lan = "Host: 192.168.1.20:" + std::to_string (port) + "\r\n";
    const std::string withKey = lan + "X-Varnolt-Key: " + key + "\r\n\r\n";
    const std::string set = "GET /set?p=profile&v=";
    const int last = qvr::processor::profileChoices() - 1;
    const int podcast = choiceOf ("podcast"), streaming = choiceOf ("streaming");

    struct Case
    {
        std::string request;
        int from, to; // the choice before; after (the same when refused)
        bool acts;
    };
    const Case cases[] = {
        // A phone or any web page on the LAN address: only the key acts.
        { set + normalisedOf ("podcast") + " HTTP/1.1\r\n" + lan + "\r\n", 0, 0, false },
        { set + normalisedOf ("podcast") + " HTTP/1.1\r\n" + lan + "X-Varnolt-Key: " + std::string (22, 'A') + "\r\n\r\n", 0, 0, false },
        { "GET /cycle?p=profile HTTP/1.1\r\n" + lan + "\r\n", 0, 0, false },
        { set + normalisedOf ("podcast") + " HTTP/1.1\r\n" + withKey, 0, podcast, true },
        { set + normalisedOf ("streaming") + " HTTP/1.1\r\n" + withKey, podcast, streaming, true },
        // Values as /set reads them: clamped, unreadable as 0, nearest step.
        { set + "0 HTTP/1.1\r\n" + withKey, streaming, 0, true },
        { set + "7 HTTP/1.1\r\n" + withKey, 0, last, true },
        { set + "-1 HTTP/1.1\r\n" + withKey, last, 0, true },
        { set + "banana HTTP/1.1\r\n" + withKey, last, 0, true },
        { set + std::to_string (qvr::processor::profileToNormalised (streaming) + 0.04f) + " HTTP/1.1\r\n" + withKey, 0, streaming, true },
        // Cycling steps on and wraps from the last profile to none.
        { "GET /cycle?p=profile HTTP/1.1\r\n" + withKey, streaming, streaming + 1, true },
        { "GET /cycle?p=profile HTTP/1.1\r\n" + withKey, last, 0, true },
        // A program on this machine; a page of another origin.
        { set + normalisedOf ("podcast") + " HTTP/1.1\r\n\r\n", 0, podcast, true },
        { set + normalisedOf ("podcast") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        host->deliveryProfile = c.from;
        const auto reply = request (port, c.request);
        if (c.acts)
            EXPECT_EQ (reply.body, "ok") << c.request;
        else
            EXPECT_EQ (reply.raw, qvr::remote::forbiddenResponse()) << c.request;
        flushPostedChanges (host, port);
        EXPECT_EQ (host->deliveryProfile.load(), c.to) << c.request;
    }

    // /data names the choice, and offers every profile in the order the
    // page counts its steps in (none first, then the list).
    host->deliveryProfile = streaming;
    const auto data = juce::JSON::parse (juce::String (get (port, "/data").body));
    ASSERT_TRUE (data.isObject());
    EXPECT_EQ (data["profile"].toString(), "streaming");
    juce::StringArray offered;
    offered.addTokens (data["profiles"].toString(), ",", "");
    ASSERT_EQ (offered.size(), last);
    for (int i = 0; i < offered.size(); ++i)
        EXPECT_EQ (qvr::processor::profileChoiceOf (offered[i]), i + 1) << offered[i];
    host->deliveryProfile = 0;
    EXPECT_EQ (juce::JSON::parse (juce::String (get (port, "/data").body))["profile"].toString(), "");
}

TEST (DeliveryProfileServed, ReportPagesDrawTheChosenProfilesVerdict)
{
    Host host;
    const int port = host->getServerPort();
    ASSERT_TRUE (host->isServerRunning());
    // A 1 kHz tone in both channels at -23 dBFS peak reads -23 LUFS with its
    // true peak at -23 dBTP: within EBU R 128 and ATSC A/85, far below the
    // streaming and podcast levels.
    const double rate = host.sampleRate;
    const float amplitude = std::pow (10.0f, -23.0f / 20.0f);
    host.run ((int) (12.0 * rate), [&] (int i, float& l, float& r) { l = r = amplitude * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate); });

    // One after another on an unchanged session: a page kept from the last
    // choice must not be served for the next.
    const struct { const char* name; const char* title; const char* verdict; } cases[] = {
        { "atsc-a85", "ATSC A/85", "PASS" },
        { "streaming", "Streaming", "FAIL" },
        { "podcast", "Podcast", "FAIL" },
        { "ebu-r128", "EBU R 128", "PASS" },
    };
    std::string previousPng;
    for (const auto& c : cases)
    {
        host->deliveryProfile = choiceOf (c.name);
        const auto pdf = get (port, "/report.pdf");
        ASSERT_EQ (pdf.body.rfind ("%PDF-", 0), 0u) << pdf.head;
        const auto text = pdfText (pdf.body);
        const auto line = lineWith (text, c.title);
        EXPECT_TRUE (line.contains (c.verdict)) << c.name << " in:\n" << text;
        for (const auto& other : cases)
        {
            if (&other == &c)
                continue;
            EXPECT_FALSE (text.contains (juce::String (other.title) + " ")) << c.name << " shows " << other.title << ":\n" << text;
        }
        EXPECT_FALSE (text.contains ("no profile chosen")) << text;

        // The JSON carries the same verdict, criterion by criterion.
        const auto summary = juce::JSON::parse (juce::String (get (port, "/report.json").body))["summary"];
        const auto verdict = summary["profiles"][0];
        EXPECT_EQ (summary["profiles"].size(), 1) << c.name;
        EXPECT_EQ (verdict["name"].toString(), c.name);
        EXPECT_EQ ((bool) verdict["pass"], juce::String (c.verdict) == "PASS") << c.name;
        ASSERT_GT (verdict["checks"].size(), 0) << c.name;
        EXPECT_EQ (verdict["checks"][0]["criterion"].toString(), "I") << c.name;
        EXPECT_NEAR ((double) verdict["checks"][0]["value"], -23.0, 0.05) << c.name;

        const auto png = get (port, "/report.png");
        ASSERT_EQ (png.body.rfind ("\x89PNG", 0), 0u) << png.head;
        EXPECT_NE (png.body, previousPng) << c.name;
        previousPng = png.body;
        // Kept in the build tree, to be looked at.
        juce::File (VARNOLT_RENDER_DIR).getChildFile (juce::String ("report-profile-") + c.name + ".png")
            .replaceWithData (png.body.data(), png.body.size());
    }

    host->deliveryProfile = 0;
    const auto none = pdfText (get (port, "/report.pdf").body);
    EXPECT_TRUE (none.contains ("no profile chosen")) << none;
    EXPECT_FALSE (none.contains ("PASS") || none.contains ("FAIL")) << none;
    const auto plain = juce::JSON::parse (juce::String (get (port, "/report.json").body))["summary"];
    EXPECT_EQ (plain["profiles"].size(), 0);
    EXPECT_EQ (plain["layout"].toString(), "stereo");

    // A program that feeds the pair from another layout says so in every
    // format of the report, and a page already drawn is not served again.
    const juce::String pair = "stereo: the front left and right of 5.1(side)";
    host->setReportLayout (pair.toStdString());
    EXPECT_EQ (juce::JSON::parse (juce::String (get (port, "/report.json").body))["summary"]["layout"].toString(), pair);
    EXPECT_TRUE (pdfText (get (port, "/report.pdf").body).contains ("front left and right of 5.1(side)"));
}
