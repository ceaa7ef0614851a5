#pragma once

#include "engine/ImpulseResponseAnalysis.h"
#include "engine/ImpulseResponseGate.h"
#include "ui/JobRunner.h"
#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

//==============================================================================
/** The magnitude responses of gated IRs, made on a background job: each is a
    transform of the whole IR, seconds for a few of the largest sweep's, and
    the window must stay alive while the gate is moved.

    At most one job runs. A request made meanwhile waits (replacing one that
    waited before it) and the running job is asked to give up; only the
    newest request's responses ever reach onFinished, so that a curve of a
    gate no longer set never shows. Destroying the worker cancels its job and
    joins it.

    Message thread only, but compute(), which is pure and any thread's.
*/
class GatedResponseWorker
{
public:
    /** One IR channel and the gate laid over it. */
    struct Channel
    {
        /** Held by the job, so that a measurement removed meanwhile stays whole. */
        std::shared_ptr<const MeasurementOutcome> outcome;
        int channel = 0;
        ImpulseResponseGate gate;
        double lowHz = 20.0;
        double highHz = 20000.0;
    };

    struct Request
    {
        std::vector<Channel> channels;
        ImpulseResponseAnalysis::Smoothing smoothing = ImpulseResponseAnalysis::Smoothing::none;
        int pointsPerOctave = 48;
    };

    using Responses = std::vector<ImpulseResponseAnalysis::MagnitudeResponse>;

    GatedResponseWorker() = default;
    ~GatedResponseWorker();

    /** The gated responses, one per channel of the request in its order;
        none once isCancelled says so (it is asked before each channel).
    */
    static Responses compute (const Request& request, const std::function<bool()>& isCancelled);

    /** The responses as curves of the plot: each named and coloured as the
        curve of the same place in the request's order.
    */
    static std::vector<ResponsePlot::Curve> curvesOf (Responses responses, const std::vector<ResponsePlot::Curve>& named);

    /** Computes the request's responses in the background, superseding any
        request made before.
    */
    void request (Request newRequest);

    /** Drops the waiting request and whatever the running job comes to. */
    void cancel();

    /** True from a request until its responses are handed over (or it is cancelled). */
    bool isBusy() const noexcept { return awaited; }

    /** The newest request's responses, on the message thread. */
    std::function<void (Responses)> onFinished;

private:
    void launchWaiting();
    void jobFinished (int number, Responses responses);

    JobRunner jobs;
    std::optional<Request> waiting;
    int newest = 0;
    bool running = false;
    bool awaited = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GatedResponseWorker)
    JUCE_DECLARE_NON_COPYABLE (GatedResponseWorker)
};
