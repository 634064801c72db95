// libFuzzer entry: feeds arbitrary bytes to the dbconn.ini reader. Built and
// run by scripts/fuzz-settings; not part of the CTest suite.
#include "ConnectionSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(bytes), size);
    (void)data::settingsTextProblem(text);
    const data::ConnectionSettings s = data::parseConnectionSettings(text);
    // Whatever the file says, the port handed to the client library is a TCP port or 0.
    if (s.port < 0 || s.port > 65535)
        std::abort();
    // A value never grows beyond the text it was read from, in UTF-8: at most
    // 3 bytes for each 2 of a UTF-16 file (and 3 for a last odd byte).
    const size_t limit = size + size / 2 + 3;
    if (s.database.size() > limit || s.server.size() > limit || s.user.size() > limit ||
        s.password.size() > limit || s.sslCa.size() > limit)
        std::abort();
    return 0;
}
