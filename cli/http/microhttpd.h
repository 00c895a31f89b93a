// libmicrohttpd, opened when serve starts instead of linked: every other command would
// otherwise load it, and the TLS libraries it brings, at each start.
#pragma once

#include "platform/os/runtime_library.h"

#include <microhttpd.h>

#include <string>
#include <utility>

namespace sensorscope::cli {

// The functions serve calls, each bound where it is declared.
struct TMicrohttpd {
    explicit TMicrohttpd(std::string soname)
        : Library(std::move(soname))
    { }

    os::TRuntimeLibrary Library;
    decltype(&::MHD_add_response_header) AddResponseHeader
        = Library.Symbol("MHD_add_response_header");
    decltype(&::MHD_create_response_from_buffer) CreateResponseFromBuffer
        = Library.Symbol("MHD_create_response_from_buffer");
    decltype(&::MHD_destroy_response) DestroyResponse = Library.Symbol("MHD_destroy_response");
    decltype(&::MHD_get_connection_info) GetConnectionInfo
        = Library.Symbol("MHD_get_connection_info");
    decltype(&::MHD_get_connection_values) GetConnectionValues
        = Library.Symbol("MHD_get_connection_values");
    decltype(&::MHD_lookup_connection_value) LookupConnectionValue
        = Library.Symbol("MHD_lookup_connection_value");
    decltype(&::MHD_queue_response) QueueResponse = Library.Symbol("MHD_queue_response");
    decltype(&::MHD_quiesce_daemon) QuiesceDaemon = Library.Symbol("MHD_quiesce_daemon");
    decltype(&::MHD_resume_connection) ResumeConnection = Library.Symbol("MHD_resume_connection");
    decltype(&::MHD_set_connection_value) SetConnectionValue
        = Library.Symbol("MHD_set_connection_value");
    decltype(&::MHD_start_daemon) StartDaemon = Library.Symbol("MHD_start_daemon");
    decltype(&::MHD_stop_daemon) StopDaemon = Library.Symbol("MHD_stop_daemon");
    decltype(&::MHD_suspend_connection) SuspendConnection
        = Library.Symbol("MHD_suspend_connection");
};

// Loaded at the first call, by the thread that starts serving, before any daemon exists;
// throws EFailure where the library or one of its functions is missing.
const TMicrohttpd& Http();

} // namespace sensorscope::cli
