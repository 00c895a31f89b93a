/*
 * Passes the arguments and ConsoleIo() to RunExporter, whose result becomes the process's exit
 * status.
 */
#include "flags.h"

int main(int argc, char** argv)
{
    return sensorscope::cli::RunExporter(argc, argv, sensorscope::cli::ConsoleIo());
}
