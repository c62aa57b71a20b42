/*
 * Answers report requests on a worker thread of its own. request() queues a route and ticket and
 * starts the worker on first use. run() takes the whole queue at once and builds each route's
 * answer at most once per batch, handing it to deliver for every ticket of that route. answer()
 * reads the processor's session trace and turns it into CSV, JSON or a drawn PNG/PDF page.
 * picture() keeps the last page of each format and redraws only when its inputs differ. After
 * stop(), new requests are dropped.
 */
#include "processor/SessionReportService.h"

#include "processor/DeliveryProfile.h"
#include "processor/PluginProcessor.h"
#include "report/SessionReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
template <typename T>
bool sameValues (const std::vector<T>& a, const std::vector<T>& b)
{
    // Compares bytes, so equal NaN bit patterns count as the same. The empty check keeps a
    // possibly null data() away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0);
}

bool sameTrace (const qvr::report::LoudnessTrace& a, const qvr::report::LoudnessTrace& b)
{
    return a.secondsPerPoint == b.secondsPerPoint && a.seconds == b.seconds && a.rangeLow == b.rangeLow
        && a.rangeHigh == b.rangeHigh && sameValues (a.momentary, b.momentary) && sameValues (a.shortTerm, b.shortTerm)
        && sameValues (a.integrated, b.integrated) && sameValues (a.truePeak, b.truePeak) && sameValues (a.overs, b.overs);
}

// The rows follow from the readings compared beside them; which profiles
// were chosen is what may change on its own.
bool sameVerdicts (const std::vector<qvr::report::ProfileVerdict>& a, const std::vector<qvr::report::ProfileVerdict>& b)
{
    // The four-iterator form makes lists of different lengths unequal. Only the profile names are
    // compared.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y) { return x.name == y.name; });
}

bool sameSummary (const qvr::report::PlotSummary& a, const qvr::report::PlotSummary& b)
{
    // plr is NaN when there are no readings; two such summaries still count as the same.
    auto same = [] (double x, double y) { return x == y || (std::isnan (x) && std::isnan (y)); };
    // The time the page was made is left out: a page of an unchanged
    // session is the one already made.
    return a.title == b.title && a.layout == b.layout && a.sampleRate == b.sampleRate && a.overs == b.overs
        && a.channels == b.channels && a.seconds == b.seconds && a.lufsI == b.lufsI && a.lra == b.lra && a.lufsMaxM == b.lufsMaxM
        && a.lufsMaxS == b.lufsMaxS && a.tpMax == b.tpMax && same (a.plr, b.plr) && sameVerdicts (a.verdicts, b.verdicts);
}
} // namespace

SessionReportService::SessionReportService (const VelkMorvikProcessor& p, Deliver d) : processor (p), deliver (std::move (d)) {}

SessionReportService::~SessionReportService()
{
    stop();
}

void SessionReportService::request (qvr::remote::Route route, std::uint64_t ticket)
{
    const std::lock_guard<std::mutex> g (lock);
    // Once stopping is set, a request is ignored and its ticket is never finished here.
    if (stopping)
        return;
    queue.push_back ({ route, ticket });
    // The thread is made lazily on the first request. It is never restarted, since stopping stays
    // set.
    if (! worker.joinable())
        worker = std::thread ([this] { run(); });
    wake.notify_one();
}

void SessionReportService::stop()
{
    {
        const std::lock_guard<std::mutex> g (lock);
        stopping = true;
        // Notified under the lock, so a waiting worker sees stopping and returns.
        wake.notify_one();
    }
    // If no request ever came, there is no thread to join.
    if (worker.joinable())
        worker.join();
}

void SessionReportService::run()
{
    juce::Thread::setCurrentThreadName ("KXRREPORT");
    for (;;)
    {
        std::vector<Request> taken;
        {
            std::unique_lock<std::mutex> g (lock);
            // The predicate guards against spurious wakeups. Stopping wins over queued work, which
            // is left unanswered.
            wake.wait (g, [this] { return stopping || ! queue.empty(); });
            if (stopping)
                return;
            // Swapping empties the queue under the lock. Requests arriving while this batch is
            // answered wait for the next round.
            taken.swap (queue);
        }
        // Requests that came together for one route get the same answer.
        for (const auto route : { qvr::remote::Route::reportPng, qvr::remote::Route::reportPdf, qvr::remote::Route::reportCsv,
                                  qvr::remote::Route::reportJson })
        {
            std::string response;
            for (const auto& r : taken)
                if (r.route == route)
                {
                    // Built only for the first ticket of this route and reused for the rest. For
                    // example, three PNG tickets and one CSV ticket cost two answers.
                    if (response.empty())
                        response = answer (route);
                    deliver (r.ticket, response);
                }
        }
    }
}

std::string SessionReportService::answer (qvr::remote::Route route)
{
    qvr::report::LoudnessTrace trace;
    // With no trace to read, every format gets the same unavailable response.
    if (! processor.readSessionTrace (trace))
        return qvr::remote::reportUnavailableResponse();
    const auto summary = summaryOf (processor, trace);
    const auto targets = targetsOf (processor);
    // CSV uses only the trace; the summary and targets above are computed anyway.
    if (route == qvr::remote::Route::reportCsv)
        return qvr::remote::reportResponse (route, qvr::report::reportCsv (trace));
    if (route == qvr::remote::Route::reportJson)
        return qvr::remote::reportResponse (route, qvr::report::reportJson (summary, trace, targets));
    const auto format = route == qvr::remote::Route::reportPdf ? qvr::report::PageFormat::pdf : qvr::report::PageFormat::png;
    // Refers into drawnPdf or drawnPng. It stays valid until the next picture() call for that
    // format, and only this worker calls it.
    const auto& page = picture (trace, summary, targets, format);
    return page.empty() ? qvr::remote::reportUnavailableResponse() : qvr::remote::reportResponse (route, page);
}

const std::string& SessionReportService::picture (const qvr::report::LoudnessTrace& trace,
                                                  const qvr::report::PlotSummary& summary, const std::vector<double>& targets,
                                                  qvr::report::PageFormat format)
{
    auto& drawn = format == qvr::report::PageFormat::pdf ? drawnPdf : drawnPng;
    // An empty drawing is never treated as cached, so it is tried again on each request.
    if (! drawn.bytes.empty() && sameTrace (trace, drawn.trace) && sameSummary (summary, drawn.summary)
        && targets == drawn.targets)
        return drawn.bytes;

    drawn.bytes = qvr::report::drawReportPage (trace, summary, targets, format);
    drawn.trace = trace;
    drawn.summary = summary;
    drawn.targets = targets;
    return drawn.bytes;
}

qvr::report::PlotSummary SessionReportService::summaryOf (const VelkMorvikProcessor& p, const qvr::report::LoudnessTrace& trace)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    qvr::report::PlotSummary s;
    const auto label = p.getInstanceLabel();
    s.title = label.empty() ? juce::String ("Varnolt session") : juce::String::fromUTF8 (label.c_str());
    // Left out of sameSummary, so a cached page keeps the date it was first drawn with.
    s.session = "made " + qvr::report::dateText (juce::Time::getCurrentTime());
    s.version = JucePlugin_VersionString;
    s.sampleRate = p.getSampleRate();
    s.channels = 2;
    s.layout = juce::String::fromUTF8 (p.getReportLayout().c_str());
    s.overs = 0;
    for (const int n : trace.overs)
        s.overs += n;
    s.seconds = trace.seconds;
    s.lufsI = p.lufsI.load (relaxed);
    s.lra = p.lra.load (relaxed);
    s.lufsMaxM = p.lufsMaxM.load (relaxed);
    s.lufsMaxS = p.getLoudness().getMaxShortTerm();
    s.tpMax = p.tpMax.load (relaxed);
    // For example, tpMax -1.0 and lufsI -14.0 give a plr of 13.0. If either reading is at or below
    // silence, plr is NaN.
    const bool both = s.lufsI > qvr::levels::kSilence && s.tpMax > qvr::levels::kSilence;
    s.plr = both ? (double) s.tpMax - (double) s.lufsI : std::nan ("");
    // A verdict is added only when the stored choice resolves to a profile.
    if (const auto* profile = qvr::processor::profileAt (p.deliveryProfile.load()))
        s.verdicts.push_back (
            qvr::report::ProfileVerdict::of (*profile, qvr::report::checkProfile (*profile, qvr::report::readingsOf (s))));
    return s;
}

std::vector<double> SessionReportService::targetsOf (const VelkMorvikProcessor& p)
{
    // A single target: the processor's current loudness target.
    return { (double) p.lufsTarget.load() };
}
