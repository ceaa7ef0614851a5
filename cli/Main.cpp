#include "cli/CommandLine.h"

#include <iostream>
#include <new>

int main (int argc, char* argv[])
{
    auto status = ExitStatus::failure;

    try
    {
        status = CommandLine::run (argc, argv, std::cout, std::cerr);
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "ERROR: Not enough memory." << std::endl;
    }

    std::cout.flush();
    return static_cast<int> (status);
}
