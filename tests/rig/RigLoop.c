/*  The audio rig's way back from the output to the input: a JACK client that
    hears what the default ALSA output plays on its first channel (port "in")
    and offers it back to the default ALSA input, through a wire and through a
    known acoustic system, so that a measurement has something to find:

        wire:     delay 0, gain 1;
        system_1: a direct sound 240 samples late at gain 0.5, and a reflection
                  480 samples after it at gain -0.25;
        system_2: a wire again, so that a measurement of the known system sees
                  the rig's own latency on the same path.

    scripts/rig/audio.sh builds and starts it with the server; the ALSA output
    connects to "in", and the capture PCMs record "wire" (one channel) or
    "system_1" and "system_2" (two). JACK's own loopback driver would be the
    obvious way back, but on a busy machine it repeats and drops whole periods,
    which smears every impulse response; this client runs in the graph as
    every other one and loses nothing. The taps are fixed: the tests check for
    exactly these.

    usage: tarnwell_rig_loop     (JACK_DEFAULT_SERVER names the rig's server)
    Prints "ready" once its ports exist, and runs until SIGTERM or SIGINT.
*/

#define _POSIX_C_SOURCE 200809L

#include <jack/jack.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum
{
    historySize = 4096, /* a power of two above the longest tap */
    historyMask = historySize - 1
};

typedef struct
{
    int delay;
    float gain;
} Tap;

static const Tap wireTaps[] = { { 0, 1.0f } };
static const Tap systemTaps[] = { { 240, 0.5f }, { 720, -0.25f } };

enum
{
    numOutputs = 3
};

static const char* const outputNames[numOutputs] = { "wire", "system_1", "system_2" };
static const Tap* const outputTaps[numOutputs] = { wireTaps, systemTaps, wireTaps };
static const size_t outputTapCounts[numOutputs] = { 1, 2, 1 };

static jack_port_t* inputPort;
static jack_port_t* outputPorts[numOutputs];

/* Touched only by the process callback. */
static float history[historySize];
static unsigned int written;

static volatile sig_atomic_t stopRequested;

static void applyTaps (const Tap* taps, size_t numTaps, float* out, jack_nframes_t frames, unsigned int firstIndex)
{
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        float sum = 0.0f;

        for (size_t t = 0; t < numTaps; ++t)
            sum += taps[t].gain * history[(firstIndex + i - (unsigned int) taps[t].delay) & historyMask];

        out[i] = sum;
    }
}

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;
    const float* in = (const float*) jack_port_get_buffer (inputPort, frames);
    const unsigned int first = written;

    for (jack_nframes_t i = 0; i < frames; ++i)
        history[(first + i) & historyMask] = in[i];

    written = first + frames;

    for (int output = 0; output < numOutputs; ++output)
        applyTaps (outputTaps[output], outputTapCounts[output], (float*) jack_port_get_buffer (outputPorts[output], frames), frames, first);

    return 0;
}

static void onSignal (int sig)
{
    (void) sig;
    stopRequested = 1;
}

int main (void)
{
    jack_status_t status;
    jack_client_t* client = jack_client_open ("tarnwell_rig_loop", JackNoStartServer | JackUseExactName, &status);

    if (client == NULL)
    {
        fprintf (stderr, "tarnwell_rig_loop: no JACK server (status 0x%x)\n", (unsigned int) status);
        return 1;
    }

    inputPort = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    for (int output = 0; output < numOutputs; ++output)
    {
        outputPorts[output] = jack_port_register (client, outputNames[output], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (outputPorts[output] == NULL)
            inputPort = NULL;
    }

    if (inputPort == NULL)
    {
        fprintf (stderr, "tarnwell_rig_loop: cannot register ports\n");
        jack_client_close (client);
        return 1;
    }

    jack_set_process_callback (client, process, NULL);

    if (jack_activate (client) != 0)
    {
        fprintf (stderr, "tarnwell_rig_loop: cannot activate\n");
        jack_client_close (client);
        return 1;
    }

    signal (SIGTERM, onSignal);
    signal (SIGINT, onSignal);

    printf ("ready\n");
    fflush (stdout);

    const struct timespec pollInterval = { 0, 20 * 1000 * 1000 };

    while (! stopRequested)
        nanosleep (&pollInterval, NULL);

    jack_client_close (client);
    return 0;
}
