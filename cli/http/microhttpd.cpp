#include "microhttpd.h"

#include "errors.h"
#include "text.h"

namespace sensorscope::cli {

const TMicrohttpd& Http()
{
    // Opened at the first call, by the thread that starts serving, before any daemon exists,
    // and kept for the life of the process.
    static const TMicrohttpd http(SENSORSCOPE_MICROHTTPD_SONAME);
    if (!http.Library.Complete())
        throw EFailure(Concat({ "cannot serve: ", http.Library.Error() }));
    return http;
}

} // namespace sensorscope::cli
