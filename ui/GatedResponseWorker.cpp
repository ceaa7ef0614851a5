/*
 * Computes gated responses in a job, one at a time, and hands the newest ones over on the message
 * thread. A request goes into waiting, launchWaiting() moves it into a job, and the job posts its
 * result to jobFinished(), which delivers it or launches what waits by now. The counter newest
 * tells a current result from a superseded one.
 */
#include "ui/GatedResponseWorker.h"

#include <juce_events/juce_events.h>

GatedResponseWorker::~GatedResponseWorker()
{
    // A result already posted finds the weak reference empty and is dropped.
    waiting.reset();
    jobs.cancelAndJoin();
}

GatedResponseWorker::Responses GatedResponseWorker::compute (const Request& request, const std::function<bool()>& isCancelled)
{
    Responses responses;
    responses.reserve (request.channels.size());

    for (const auto& c : request.channels)
    {
        if (isCancelled != nullptr && isCancelled())
            return {};

        const auto& response = c.outcome->response;
        const auto gated = c.gate.apply (response.impulseResponse, c.channel);
        responses.push_back (ImpulseResponseAnalysis::magnitudeResponse (gated, 0, response.sampleRate, request.smoothing, c.lowHz, c.highHz, request.pointsPerOctave));
    }

    return responses;
}

std::vector<ResponsePlot::Curve> GatedResponseWorker::curvesOf (Responses responses, const std::vector<ResponsePlot::Curve>& named)
{
    std::vector<ResponsePlot::Curve> curves;

    // Stops at the shorter list, so the empty responses of a cancelled run give no curves.
    for (size_t i = 0; i < juce::jmin (responses.size(), named.size()); ++i)
    {
        auto curve = named[i];
        curve.x = std::move (responses[i].frequencies);
        curve.y.assign (responses[i].levelsDb.begin(), responses[i].levelsDb.end());
        curves.push_back (std::move (curve));
    }

    return curves;
}

void GatedResponseWorker::request (Request newRequest)
{
    ++newest;
    awaited = true;
    waiting = std::move (newRequest);

    // What runs now is for an older gate: it gives up at its next channel.
    if (running)
        jobs.cancelRunning();
    else
        launchWaiting();
}

void GatedResponseWorker::cancel()
{
    // The new number disowns the running job, whose result then fails the test in jobFinished().
    ++newest;
    awaited = false;
    waiting.reset();
    jobs.cancelRunning();
}

void GatedResponseWorker::launchWaiting()
{
    if (! waiting.has_value())
        return;

    // Shared, because the fallback below still needs the request after the job has been moved
    // away.
    const auto request = std::make_shared<const Request> (std::move (*waiting));
    waiting.reset();

    auto job = [weakThis = juce::WeakReference<GatedResponseWorker> (this), number = newest, request]
    {
        auto responses = std::make_shared<Responses> (compute (*request, JobRunner::cancellationOfThisJob()));
        juce::MessageManager::callAsync ([weakThis, number, responses]
                                         {
                                             if (auto* self = weakThis.get())
                                                 self->jobFinished (number, std::move (*responses)); });
    };

    if (jobs.launch (std::move (job)))
    {
        running = true;
        return;
    }

    // No thread to be had: on this one then, rather than never.
    awaited = false;

    // This runs inside request(), so the caller can find the worker idle again as soon as that
    // returns.
    if (onFinished != nullptr)
        onFinished (compute (*request, nullptr));
}

void GatedResponseWorker::jobFinished (int number, Responses responses)
{
    running = false;

    if (number == newest && awaited)
    {
        // Cleared first, so that onFinished sees an idle worker and may make a new request.
        awaited = false;

        if (onFinished != nullptr)
            onFinished (std::move (responses));

        return;
    }

    launchWaiting();
}
