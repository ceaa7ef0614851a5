#include "cli/CommandLine.h"

#include "cli/DeconvolveCommand.h"
#include "cli/DevicesCommand.h"
#include "cli/GenerateCommand.h"
#include "cli/MeasureCommand.h"

#ifndef TARNWELL_VERSION
    #error "TARNWELL_VERSION must be defined by the build"
#endif

ExitStatus CommandLine::run (int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app ("Tarnwell: sine sweeps and their inverse filters for impulse-response "
                  "measurement, and the impulse response of a recorded sweep.",
                  "tarnwell-cli");
    app.set_version_flag ("--version", std::string ("tarnwell-cli ") + TARNWELL_VERSION);
    // Not required through the parser, which would then call an unknown
    // subcommand a missing one rather than name it.
    app.require_subcommand (0, 1);

    auto failureMessage = [] (const CLI::App* failed, const CLI::Error& e)
    { return "ERROR: " + std::string (e.what()) + "\n\n" + failed->help(); };
    app.failure_message (failureMessage);

    // As most tools do: a repeated option overrides, so a script can append to a base command.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);

    const GenerateCommand generate (app);
    const DeconvolveCommand deconvolve (app);
    const MeasureCommand measure (app);
    const DevicesCommand devices (app);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        const auto status = app.exit (e, out, err);
        return status == static_cast<int> (CLI::ExitCodes::Success) ? ExitStatus::done : ExitStatus::badInput;
    }

    if (generate.wasChosen())
        return generate.run (out, err);

    if (deconvolve.wasChosen())
        return deconvolve.run (out, err);

    if (measure.wasChosen())
        return measure.run (out, err);

    if (devices.wasChosen())
        return devices.run (out, err);

    err << failureMessage (&app, CLI::RequiredError ("A subcommand")) << std::flush;
    return ExitStatus::badInput;
}
