#include "microhttpd.h"

#include "describe.h"

#include <dlfcn.h>

namespace sensorscope::cli {

namespace {
    template <class F> void bind(void* library, F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(library, name)); // NOLINT: dlsym gives void*
        if (function == nullptr)
            throw EFailure(
                Concat({ "cannot serve: ", SENSORSCOPE_MICROHTTPD_SONAME, " has no ", name }));
    }

    TMicrohttpd loadMicrohttpd()
    {
        void* library = dlopen(SENSORSCOPE_MICROHTTPD_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            throw EFailure(
                Concat({ "cannot serve: ", why != nullptr ? why : SENSORSCOPE_MICROHTTPD_SONAME }));
        }
        TMicrohttpd http;
        bind(library, http.AddResponseHeader, "MHD_add_response_header");
        bind(library, http.CreateResponseFromBuffer, "MHD_create_response_from_buffer");
        bind(library, http.DestroyResponse, "MHD_destroy_response");
        bind(library, http.GetConnectionInfo, "MHD_get_connection_info");
        bind(library, http.GetConnectionValues, "MHD_get_connection_values");
        bind(library, http.LookupConnectionValue, "MHD_lookup_connection_value");
        bind(library, http.QueueResponse, "MHD_queue_response");
        bind(library, http.QuiesceDaemon, "MHD_quiesce_daemon");
        bind(library, http.ResumeConnection, "MHD_resume_connection");
        bind(library, http.StartDaemon, "MHD_start_daemon");
        bind(library, http.StopDaemon, "MHD_stop_daemon");
        bind(library, http.SuspendConnection, "MHD_suspend_connection");
        return http; // the library stays open for the life of the process
    }
} // namespace

const TMicrohttpd& Http()
{
    static const TMicrohttpd http = loadMicrohttpd();
    return http;
}

} // namespace sensorscope::cli
