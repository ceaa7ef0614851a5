#include "cli/CommandLine.h"
#include "cli/ProcessGuard.h"

#include <new>

int main (int argc, char* argv[])
{
    // Before any thread starts: they all inherit its blocked signals.
    ProcessGuard guard;
    auto status = ExitStatus::failure;

    try
    {
        status = CommandLine::run (argc, argv, guard.output(), guard.errors());
    }
    catch (const std::bad_alloc&)
    {
        guard.errors() << "ERROR: Not enough memory." << std::endl;
    }

    return guard.finish (status);
}
