// Writes the property listing to standard output through the console writer, as the
// command-line tool does. The listing does not depend on the sensors present; the in-memory
// backend stands in for the Sensor API, which Wine lacks.
#include "listing/commands.h"
#include "platform/os/console.h"
#include "platform/sensors/testing/test_backend.h"

int main()
{
    System::Sensors::Testing::InstallTestBackend();
    sensorscope::TStringLines lines;
    sensorscope::ListSensorKinds(lines);
    const bool written = sensorscope::os::WriteOut(lines.Text()) && sensorscope::os::FlushOut();
    return written ? 0 : 1;
}
