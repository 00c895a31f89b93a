/*
 * Passes the arguments unchanged to RunCli, whose result becomes the exit status.
 */
#include "cli.h"

int main(int argc, char** argv)
{
    return sensorscope::cli::RunCli(argc, argv);
}
