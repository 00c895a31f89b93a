#include "serve_negotiation.h"

#include "platform/os/runtime_library.h"

#include <zlib.h>

namespace sensorscope::cli {

namespace {
    // zlib, opened at the first answer that is gzipped: the commands other than serve start
    // without it.
    struct TZlib {
        os::TRuntimeLibrary Library { SENSORSCOPE_ZLIB_SONAME };
        decltype(&::deflateInit2_) DeflateInit2 = Library.Symbol("deflateInit2_");
        decltype(&::deflateBound) DeflateBound = Library.Symbol("deflateBound");
        decltype(&::deflate) Deflate = Library.Symbol("deflate");
        decltype(&::deflateEnd) DeflateEnd = Library.Symbol("deflateEnd");
    };

    // Null where the library or one of its functions is missing: the answer then goes as it is.
    const TZlib* zlib()
    {
        static const TZlib library;
        return library.Library.Complete() ? &library : nullptr;
    }
} // namespace

std::string_view ContentType(TExpositionFormat format) noexcept
{
    return format == TExpositionFormat::OpenMetrics
        ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
        : "text/plain; version=0.0.4; charset=utf-8";
}

std::optional<std::string> Gzip(std::string_view data)
{
    const TZlib* z = zlib();
    if (!z)
        return std::nullopt;
    z_stream stream {};
    if (z->DeflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY,
            ZLIB_VERSION, static_cast<int>(sizeof(z_stream)))
        != Z_OK)
        return std::nullopt;
    std::string out(z->DeflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = z->Deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    z->DeflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace sensorscope::cli
