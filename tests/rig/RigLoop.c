/*  The audio rig's way back from the output to the input: a JACK client that
    hears what the default ALSA output plays (port "in" its first channel,
    "ref_in" its second) and offers it back to the default ALSA input, through
    a wire and through a known acoustic system, so that a measurement has
    something to find:

        wire:      delay 0, gain 1;
        system_1:  a direct sound 240 samples late at gain 0.5, and a reflection
                   480 samples after it at gain -0.25;
        system_2:  a wire again, so that a measurement of the known system sees
                   the rig's own latency on the same path;
        reference: the second output channel through a wire: a loopback
                   timing reference.

    scripts/rig/audio.sh builds and starts it with the server; the ALSA output
    connects to "in" and "ref_in", and the capture PCMs record "wire" (one
    channel), "system_1" and "system_2" (two), or those two and "reference"
    (three). JACK's own loopback driver would be the obvious way back, but on
    a busy machine it repeats and drops whole periods, which smears every
    impulse response; this client runs in the graph as every other one and
    loses nothing. The taps are fixed: the tests check for exactly these.

    What a test may change, by writing the control file (the one argument;
    read every 20 ms whenever its contents change), one setting per line:
        latency N              every output N samples later (0 to 16384),
                               from the moment it is read: a latency jump;
        noise DB               white noise of DB dBFS RMS on every output but
                               the reference;
        glitch repeat|drop N after M
                               once, when the input has been sounding for M
                               samples: every output repeats its last N samples
                               (or skips N, as far as the latency allows), as a
                               device does that drops or repeats a block.
    A setting left out is off (latency 0), and other lines are ignored. Each
    new contents arms the glitch again. Once read, the contents are copied to
    CONTROL_FILE.read, so that a test knows when they hold rather than
    guessing how long the poll takes on a loaded machine.

    usage: tarnwell_rig_loop CONTROL_FILE   (JACK_DEFAULT_SERVER names the server)
    Prints "ready" once its ports exist, and runs until SIGTERM or SIGINT.
*/

#define _POSIX_C_SOURCE 200809L

#include <jack/jack.h>

#include <math.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum
{
    historySize = 32768, /* a power of two above the longest latency and tap */
    historyMask = historySize - 1,
    maxLatency = 16384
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
    numOutputs = 4,
    referenceOutput = 3
};

static const char* const outputNames[numOutputs] = { "wire", "system_1", "system_2", "reference" };
static const Tap* const outputTaps[numOutputs] = { wireTaps, systemTaps, wireTaps, wireTaps };
static const size_t outputTapCounts[numOutputs] = { 1, 2, 1, 1 };

static jack_port_t* inputPort;
static jack_port_t* referencePort;
static jack_port_t* outputPorts[numOutputs];

/* Set by the main thread from the control file, read by the process callback. */
static atomic_int wantedLatency;
static atomic_int noiseLevelMicro; /* RMS x 1e6, 0 for none */
static atomic_int glitchShift; /* > 0 repeat, < 0 drop, 0 none */
static atomic_int glitchAfter;
static atomic_uint glitchGeneration;

/* Touched only by the process callback. */
static float history[historySize];
static float referenceHistory[historySize];
static unsigned int written;
static int latency;
static unsigned int armedGeneration;
static int glitchPending;
static long long heardSamples;
static unsigned int noiseState = 0x12345678u;

static volatile sig_atomic_t stopRequested;

static float nextNoise (void)
{
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    /* Uniform in [-1, 1): RMS 1/sqrt(3). */
    return (float) ((double) noiseState / 2147483648.0 - 1.0);
}

static void applyTaps (const float* source, const Tap* taps, size_t numTaps, float* out, unsigned int index)
{
    float sum = 0.0f;

    for (size_t t = 0; t < numTaps; ++t)
        sum += taps[t].gain * source[(index - (unsigned int) taps[t].delay) & historyMask];

    *out = sum;
}

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;
    const float* in = (const float*) jack_port_get_buffer (inputPort, frames);
    const float* refIn = (const float*) jack_port_get_buffer (referencePort, frames);
    float* out[numOutputs];

    for (int output = 0; output < numOutputs; ++output)
        out[output] = (float*) jack_port_get_buffer (outputPorts[output], frames);

    const unsigned int generation = atomic_load (&glitchGeneration);

    if (generation != armedGeneration)
    {
        armedGeneration = generation;
        latency = atomic_load (&wantedLatency);
        glitchPending = atomic_load (&glitchShift) != 0;
        heardSamples = 0;
    }

    const float noise = (float) atomic_load (&noiseLevelMicro) * 1.0e-6f * 1.7320508f;

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const unsigned int now = written + i;
        history[now & historyMask] = in[i];
        referenceHistory[now & historyMask] = refIn[i];

        if (glitchPending)
        {
            if (heardSamples > 0 || fabsf (in[i]) > 1.0e-4f)
                ++heardSamples;

            if (heardSamples >= atomic_load (&glitchAfter))
            {
                const int moved = latency + atomic_load (&glitchShift);
                latency = moved < 0 ? 0 : (moved > maxLatency ? maxLatency : moved);
                glitchPending = 0;
            }
        }

        const unsigned int index = now - (unsigned int) latency;

        for (int output = 0; output < numOutputs; ++output)
        {
            applyTaps (output == referenceOutput ? referenceHistory : history, outputTaps[output], outputTapCounts[output], &out[output][i], index);

            if (noise > 0.0f && output != referenceOutput)
                out[output][i] += noise * nextNoise();
        }
    }

    written += frames;
    return 0;
}

/* Tells the test which contents are read: CONTROL_FILE.read, replaced whole. */
static void acknowledge (const char* path, const char* contents)
{
    char ack[4096], temporary[4096];
    snprintf (ack, sizeof (ack), "%s.read", path);
    snprintf (temporary, sizeof (temporary), "%s.read.new", path);
    FILE* file = fopen (temporary, "w");

    if (file == NULL)
        return;

    const int written = fputs (contents, file) >= 0;

    if (fclose (file) == 0 && written)
        rename (temporary, ack);
}

/* Reads the control file when its contents changed since the last call. */
static void readControl (const char* path, char* last, size_t size)
{
    char text[1024] = { 0 };
    FILE* file = fopen (path, "r");

    if (file != NULL)
    {
        const size_t got = fread (text, 1, sizeof (text) - 1, file);
        text[got] = 0;
        fclose (file);
    }

    if (strncmp (text, last, size) == 0)
        return;

    snprintf (last, size, "%s", text);

    int newLatency = 0, shift = 0, after = 0;
    double noiseDb = -1000.0;
    char* save = NULL;

    for (char* line = strtok_r (text, "\n", &save); line != NULL; line = strtok_r (NULL, "\n", &save))
    {
        char kind[16];
        int n = 0, m = 0;
        double value = 0.0;

        if (sscanf (line, "latency %d", &n) == 1)
            newLatency = n < 0 ? 0 : (n > maxLatency ? maxLatency : n);
        else if (sscanf (line, "noise %lf", &value) == 1)
            noiseDb = value;
        else if (sscanf (line, "glitch %15s %d after %d", kind, &n, &m) == 3)
        {
            shift = strcmp (kind, "drop") == 0 ? -n : n;
            after = m;
        }
    }

    atomic_store (&wantedLatency, newLatency);
    atomic_store (&noiseLevelMicro, noiseDb > -200.0 ? (int) lround (pow (10.0, noiseDb / 20.0) * 1.0e6) : 0);
    atomic_store (&glitchShift, shift);
    atomic_store (&glitchAfter, after);
    atomic_fetch_add (&glitchGeneration, 1u);
    acknowledge (path, last);
}

static void onSignal (int sig)
{
    (void) sig;
    stopRequested = 1;
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: tarnwell_rig_loop CONTROL_FILE\n");
        return 2;
    }

    jack_status_t status;
    jack_client_t* client = jack_client_open ("tarnwell_rig_loop", JackNoStartServer | JackUseExactName, &status);

    if (client == NULL)
    {
        fprintf (stderr, "tarnwell_rig_loop: no JACK server (status 0x%x)\n", (unsigned int) status);
        return 1;
    }

    inputPort = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    referencePort = jack_port_register (client, "ref_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    for (int output = 0; output < numOutputs; ++output)
    {
        outputPorts[output] = jack_port_register (client, outputNames[output], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (outputPorts[output] == NULL)
            inputPort = NULL;
    }

    if (inputPort == NULL || referencePort == NULL)
    {
        fprintf (stderr, "tarnwell_rig_loop: cannot register ports\n");
        jack_client_close (client);
        return 1;
    }

    static char lastControl[1024];
    readControl (argv[1], lastControl, sizeof (lastControl));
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
    {
        nanosleep (&pollInterval, NULL);
        readControl (argv[1], lastControl, sizeof (lastControl));
    }

    jack_client_close (client);
    return 0;
}
