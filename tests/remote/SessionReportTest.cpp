// The session report served by a live processor over real loopback sockets:
// /report.csv and /report.json agree with /data, /report.png is the page
// with its lines where they belong, /report.pdf the same page as text, a reset starts a new report, and drawing
// it never holds up the clients polling /data.
#include "RemoteTestSupport.h"
#include "remote/HttpProtocol.h"
#include "report/LoudnessPlot.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace remote_test;
using testing_support::Host;

namespace
{
// Quiet for the first half, loud for the second, with two clipped bursts.
void play (Host& host, double fromSeconds, double seconds)
{
    const double rate = host.sampleRate;
    const int start = (int) std::lround (fromSeconds * rate);
    host.run ((int) std::lround (seconds * rate),
              [&] (int i, float& l, float& r) {
                  const double t = (start + i) / rate;
                  const float level = t < 20.0 ? 0.03f : 0.2f;
                  const bool burst = (t >= 30.0 && t < 30.01) || (t >= 35.0 && t < 35.01);
                  l = burst ? ((start + i) % 2 == 0 ? 1.0f : -1.0f) : level * (float) std::sin (2.0 * M_PI * 440.0 * t);
                  r = burst ? l : level * (float) std::sin (2.0 * M_PI * 660.0 * t);
              },
              512);
}

juce::var json (const Reply& r)
{
    return juce::JSON::parse (juce::String (r.body));
}

std::string contentType (const Reply& r)
{
    const auto at = r.head.find ("Content-Type: ");
    return at == std::string::npos ? std::string() : r.head.substr (at + 14, r.head.find ("\r\n", at) - at - 14);
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue())
        <= tolerance;
}

// Whether a pixel of the row near y (±2), between x0 and x1, has the colour.
bool colourInRow (const juce::Image& image, float x0, float x1, float y, juce::Colour colour)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int x = (int) x0; x <= (int) x1; ++x)
            if (near (image.getPixelAt (x, (int) std::lround (y) + dy), colour))
                return true;
    return false;
}
} // namespace

TEST (SessionReport, CsvJsonAndPictureAgreeWithData)
{
    Host host;
    const int port = host->getServerPort();
    ASSERT_TRUE (host->isServerRunning());
    play (host, 0.0, 40.0);

    const auto data = json (get (port, "/data"));
    const auto jsonReply = get (port, "/report.json");
    const auto csvReply = get (port, "/report.csv");
    const auto pngReply = get (port, "/report.png");
    EXPECT_EQ (contentType (jsonReply), "application/json; charset=utf-8");
    EXPECT_EQ (contentType (csvReply), "text/csv; charset=utf-8");
    EXPECT_EQ (contentType (pngReply), "image/png");

    // The summary is the meter's own, at the same moment.
    const auto report = json (jsonReply);
    const auto summary = report["summary"];
    ASSERT_TRUE (summary.isObject()) << jsonReply.raw.substr (0, 300);
    for (const char* key : { "lufsI", "lra", "lufsMaxM", "tpMax" })
        EXPECT_NEAR ((double) summary[key], (double) data[key], 0.051) << key;
    EXPECT_EQ ((int) summary["overs"], (int) data["overL"] + (int) data["overR"]);
    EXPECT_GT ((int) summary["overs"], 0);
    EXPECT_NEAR ((double) summary["seconds"], 40.0, 1e-9);
    EXPECT_NEAR ((double) summary["tpMaxAt"], 30.0, 1e-9); // the second of the first burst
    const auto delivery = summary["delivery"][0];
    EXPECT_EQ ((double) delivery["target"], -23.0);
    EXPECT_FALSE ((bool) delivery["meets"]); // loud, and clipped

    // One point a second, the same in the CSV as in the JSON; the last
    // point's integrated value is the meter's, the points' maxima its maxima.
    const auto* points = report["points"].getArray();
    ASSERT_NE (points, nullptr);
    ASSERT_EQ (points->size(), 40);
    const auto rows = juce::StringArray::fromLines (juce::String (csvReply.body).trimEnd());
    ASSERT_EQ (rows.size(), 41);
    EXPECT_EQ (rows[0], "start,end,momentaryMax,shortTerm,integrated,truePeakMax,overs");
    double maxM = -100.0, maxTp = -100.0;
    int overs = 0;
    for (int i = 0; i < points->size(); ++i)
    {
        const auto p = (*points)[i];
        const auto cells = juce::StringArray::fromTokens (rows[i + 1], ",", "");
        ASSERT_EQ (cells.size(), 7) << rows[i + 1];
        for (int c = 0; c < 7; ++c)
            EXPECT_DOUBLE_EQ (cells[c].getDoubleValue(), (double) p[c]) << "row " << i << " column " << c;
        EXPECT_DOUBLE_EQ ((double) p[0], i);
        maxM = std::max (maxM, (double) p[2]);
        maxTp = std::max (maxTp, (double) p[5]);
        overs += (int) p[6];
    }
    EXPECT_NEAR ((double) (*points)[39][4], (double) data["lufsI"], 0.051);
    EXPECT_NEAR (maxM, (double) data["lufsMaxM"], 0.051);
    EXPECT_NEAR (maxTp, (double) data["tpMax"], 0.051);
    EXPECT_EQ (overs, (int) summary["overs"]);

    // The picture: the plot's size, the integrated line and the target's
    // dashes at their heights over the quiet first half, where no curve is.
    juce::MemoryInputStream stream (pngReply.body.data(), pngReply.body.size(), false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), qvr::report::kPlotWidth);
    EXPECT_EQ (image.getHeight(), qvr::report::kPlotHeight);
    const auto& c = qvr::report::plotColours();
    const float integrated = (float) (double) summary["lufsI"];
    const auto f = qvr::report::PlotFrame::forProgramme (qvr::report::kPlotWidth, qvr::report::kPlotHeight, 40.0,
                                                         (float) (double) summary["lufsMaxM"], integrated, { -23.0 });
    const float x0 = f.x (8.0), x1 = f.x (12.0);
    EXPECT_TRUE (colourInRow (image, x0, x1, f.y (integrated), c.integrated));
    EXPECT_TRUE (colourInRow (image, x0, x1, f.y (-23.0f), c.target));
    EXPECT_FALSE (colourInRow (image, x0, x1, f.y (-26.0f), c.target)); // not just anywhere
    EXPECT_TRUE (colourInRow (image, f.x (30.0), f.x (31.0), f.tpLane.getCentreY(), c.over));

    // The same page as a PDF, its text read back: the instance's name, the
    // numbers at two decimals and the target's verdict.
    const auto pdfReply = get (port, "/report.pdf");
    EXPECT_EQ (contentType (pdfReply), "application/pdf");
    ASSERT_EQ (pdfReply.body.rfind ("%PDF-", 0), 0u) << pdfReply.head;
    const auto pdf = juce::File::createTempFile (".pdf");
    pdf.replaceWithData (pdfReply.body.data(), pdfReply.body.size());
    const auto text = pdf.getSiblingFile (pdf.getFileNameWithoutExtension() + ".txt");
    ASSERT_EQ (std::system (("pdftotext -layout '" + pdf.getFullPathName() + "' '" + text.getFullPathName() + "'").toRawUTF8()), 0);
    const auto words = text.loadFileAsString();
    pdf.deleteFile();
    text.deleteFile();
    for (const auto& word : { juce::String::fromUTF8 (host->getInstanceLabel().c_str()), juce::String ("stereo (2 ch)"),
                              juce::String ((double) summary["lufsI"], 2) + " LUFS", juce::String ((double) summary["tpMax"], 2) + " dBTP",
                              juce::String ((int) summary["overs"]), juce::String ("-23: ") })
        EXPECT_TRUE (words.contains (word)) << "missing \"" << word << "\" in:\n" << words;

    // A reset begins a new report.
    host->resetIntegrated();
    play (host, 40.0, 5.0);
    const auto after = json (get (port, "/report.json"));
    EXPECT_EQ (after["points"].getArray()->size(), 5);
    EXPECT_NEAR ((double) after["summary"]["seconds"], 5.0, 1e-9);
}

// Ten clients poll /data as phones do while the picture of a long session is
// drawn again and again: no /data answer waits for the drawing.
TEST (SessionReport, DrawingTheReportHoldsUpNoDataPoll)
{
    Host host (8000.0, 4096); // a low rate: twenty minutes of session in a few seconds
    const int port = host->getServerPort();
    ASSERT_TRUE (host->isServerRunning());
    host.run (8000 * 1200,
              [] (int i, float& l, float& r) { l = r = 0.1f * (float) std::sin (0.3 * i) * (1.0f + (float) ((i / 80000) % 3)); });

    std::atomic<bool> stop { false };
    std::atomic<int> polls { 0 }, slow { 0 }, failed { 0 };
    std::vector<std::thread> clients;
    for (int k = 0; k < 10; ++k)
        clients.emplace_back ([&, k] {
            const auto from = "127.0.2." + std::to_string (k + 1);
            while (! stop)
            {
                const auto t0 = std::chrono::steady_clock::now();
                const auto r = request (port, "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000, from.c_str());
                const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
                if (r.head.rfind ("HTTP/1.1 200 OK", 0) != 0)
                    ++failed;
                else if (ms > 20.0)
                    ++slow;
                ++polls;
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
        });

    double worstReportMs = 0.0;
    for (int round = 0; round < 6; ++round)
    {
        // A second more of session: the picture must be drawn anew.
        host.run (8000, [] (int i, float& l, float& r) { l = r = 0.2f * (float) std::sin (0.3 * i); });
        const auto t0 = std::chrono::steady_clock::now();
        const auto png = get (port, "/report.png");
        worstReportMs =
            std::max (worstReportMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ (contentType (png), "image/png") << round;
    }
    stop = true;
    for (auto& t : clients)
        t.join();

    RecordProperty ("report_answer_worst_ms", (int) std::ceil (worstReportMs));
    RecordProperty ("data_polls", polls.load());
    EXPECT_GT (polls.load(), 30);
    EXPECT_EQ (failed.load(), 0);
    EXPECT_EQ (slow.load(), 0) << "of " << polls.load() << " polls; the report took up to " << worstReportMs << " ms";
}
