#pragma once
// QQApiLog: the QQ messaging kit's log of parameter errors and open failures. Each line goes to the
// process log (base::log, the console of the app)
//   "-QQAPI- File.cpp:42 message"
// and, stamped "2024-05-01:10:00:00:123-QQAPI- File.cpp:42 message", to "QQApi.log" in the app's
// Documents folder, which is
// opened in append mode on the first call of the process. When it is then larger than kTrimAbove
// bytes, only its last kKeepBytes are kept.
//
// Secrets never reach either: the values of the query fields in kQQApiSecretFields (access tokens,
// open ids, pay tokens, group keys) are masked wherever a line carries a URL or query. Callers log no
// file or icon bytes.
//
// Called from the main thread; the file handle is not guarded.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kQQApiLogTrimAbove = 1024 * 1024;
inline constexpr size_t kQQApiLogKeepBytes = 512 * 1024;
inline constexpr const char* kQQApiLogFileName = "QQApi.log";
inline constexpr const char* kQQApiLogTempFileName = "QQApiTemp.log";

// printf-style; `format` must not be null.
void QQApiLog(const char* sourcePath, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#define QQAPI_LOG(...) QQApiLog(__FILE__, __LINE__, __VA_ARGS__)

// Copies the part of `path` after the last "/" (all of it when there is none), at most 63 characters,
// into a static buffer and returns the full length of that part; 0 for null, "" or a path ending in
// "/". QQApiLogBaseName() is the buffer.
long QQApiLogFileBaseName(const char* path);
const char* QQApiLogBaseName();

// `text` with the value of every query field the one list of secret names names (base::kSecretFields)
// replaced, wherever the field stands: after "?" or "&", escaped in a JSON string or HTML, or
// percent-encoded inside another value.
std::string QQApiLogMaskSecrets(std::string_view text);

// Test hook: closes the file, so the next call opens (and trims) it again (as
// base::resetSharedInstances does).
void QQApiLogCloseForTesting();
