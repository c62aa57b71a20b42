#pragma once

#include "remote/HttpProtocol.h"
#include "report/LoudnessPlot.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VelkMorvikProcessor;

// Answers the session report's requests on a thread of its own, so drawing
// the page (tens of milliseconds for a long session) never holds up the
// server's other clients. Each page (PNG, PDF) is kept and sent again
// while the session has not changed; the CSV and JSON are cheap and made each time.
//
// Thread contracts: request from the server thread (it takes a short lock
// and never waits for drawing); the answers go to `deliver` on the report
// thread; stop from the owner's thread before `deliver`'s target goes.
class SessionReportService
{
public:
    using Deliver = std::function<void (std::uint64_t ticket, std::string response)>;

    SessionReportService (const VelkMorvikProcessor& processor, Deliver deliver);
    ~SessionReportService();

    // Queues one request for `route` (a report route); the thread is started
    // with the first one.
    void request (qvr::remote::Route route, std::uint64_t ticket);
    // Ends the thread; requests still queued, and any made later, go unanswered.
    void stop();

    // The numbers the report shows, read from the processor now, with the
    // verdict of the delivery profile chosen for the instance. Any thread.
    static qvr::report::PlotSummary summaryOf (const VelkMorvikProcessor& processor, const qvr::report::LoudnessTrace& trace);
    // The report's one target: the one the meter shows.
    static std::vector<double> targetsOf (const VelkMorvikProcessor& processor);

private:
    struct Request
    {
        qvr::remote::Route route;
        std::uint64_t ticket;
    };

    void run();
    std::string answer (qvr::remote::Route route);
    const std::string& picture (const qvr::report::LoudnessTrace& trace, const qvr::report::PlotSummary& summary,
                                const std::vector<double>& targets, qvr::report::PageFormat format);

    const VelkMorvikProcessor& processor;
    Deliver deliver;

    std::mutex lock; // guards the three below
    std::condition_variable wake;
    std::vector<Request> queue;
    bool stopping = false;
    std::thread worker; // started and joined under the owner's calls

    // The report thread's own: the last page of each format and what it was
    // drawn from (no bytes: none drawn, or drawing failed).
    struct Drawn
    {
        qvr::report::LoudnessTrace trace;
        qvr::report::PlotSummary summary;
        std::vector<double> targets;
        std::string bytes;
    };
    Drawn drawnPng, drawnPdf;
};
