// libmicrohttpd, opened when serve starts instead of linked: every other command would
// otherwise load it, and the TLS libraries it brings, at each start.
#pragma once

#include <microhttpd.h>

namespace sensorscope::cli {

struct TMicrohttpd {
    decltype(&::MHD_add_response_header) AddResponseHeader = nullptr;
    decltype(&::MHD_create_response_from_buffer) CreateResponseFromBuffer = nullptr;
    decltype(&::MHD_destroy_response) DestroyResponse = nullptr;
    decltype(&::MHD_get_connection_info) GetConnectionInfo = nullptr;
    decltype(&::MHD_get_connection_values) GetConnectionValues = nullptr;
    decltype(&::MHD_lookup_connection_value) LookupConnectionValue = nullptr;
    decltype(&::MHD_queue_response) QueueResponse = nullptr;
    decltype(&::MHD_quiesce_daemon) QuiesceDaemon = nullptr;
    decltype(&::MHD_resume_connection) ResumeConnection = nullptr;
    decltype(&::MHD_start_daemon) StartDaemon = nullptr;
    decltype(&::MHD_stop_daemon) StopDaemon = nullptr;
    decltype(&::MHD_suspend_connection) SuspendConnection = nullptr;
};

// Loaded at the first call, by the thread that starts serving, before any daemon exists;
// throws EFailure where the library or one of its functions is missing.
const TMicrohttpd& Http();

} // namespace sensorscope::cli
