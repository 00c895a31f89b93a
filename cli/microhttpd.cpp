/*
 * Opens libmicrohttpd at run time and fills a table of pointers to its functions, through which
 * the rest of the program calls it. Http builds the table once and checks it at each call, so a
 * library that failed to load gives the same EFailure each time.
 */
#include "microhttpd.h"

#include "errors.h"
#include "platform/os/runtime_library.h"
#include "text.h"

namespace sensorscope::cli {

namespace {
    struct TLoaded {
        os::TRuntimeLibrary Library { SENSORSCOPE_MICROHTTPD_SONAME };
        TMicrohttpd Http;

        TLoaded()
        {
            // The names are strings, so the compiler cannot check that one belongs to its pointer.
            // A member added to TMicrohttpd needs a line here, or it stays null.
            Library.Bind(Http.AddResponseHeader, "MHD_add_response_header");
            Library.Bind(Http.CreateResponseFromBuffer, "MHD_create_response_from_buffer");
            Library.Bind(Http.DestroyResponse, "MHD_destroy_response");
            Library.Bind(Http.GetConnectionInfo, "MHD_get_connection_info");
            Library.Bind(Http.GetConnectionValues, "MHD_get_connection_values");
            Library.Bind(Http.LookupConnectionValue, "MHD_lookup_connection_value");
            Library.Bind(Http.QueueResponse, "MHD_queue_response");
            Library.Bind(Http.QuiesceDaemon, "MHD_quiesce_daemon");
            Library.Bind(Http.ResumeConnection, "MHD_resume_connection");
            Library.Bind(Http.StartDaemon, "MHD_start_daemon");
            Library.Bind(Http.StopDaemon, "MHD_stop_daemon");
            Library.Bind(Http.SuspendConnection, "MHD_suspend_connection");
        }
    };
} // namespace

const TMicrohttpd& Http()
{
    // Opened at the first call, by the thread that starts serving, before any daemon exists,
    // and kept for the life of the process.
    static const TLoaded loaded;
    if (!loaded.Library.Complete())
        throw EFailure(Concat({ "cannot serve: ", loaded.Library.Error() }));
    return loaded.Http;
}

} // namespace sensorscope::cli
