#pragma once
// The app's sandbox: the one folder that holds everything the app writes (documents, caches,
// preferences, temporary files), so tests and runs never touch the user's home.
//
// The root is the folder named by the environment variable LW_SANDBOX; without it, a folder private
// to the user (mode 0700) under $TMPDIR or /tmp. Tests point it elsewhere with setRoot().
// Every path function creates its folder on demand and returns the path without a trailing slash.
// A root that does not exist yet is made closed to others (0700) whatever the umask, and marked as
// the app's (a file ".lw-sandbox" in it); the folders (0700) and files (0600) made in any root are
// private too. A root that exists without the mark is the user's folder: it is used as it is, its
// mode kept and none of the user's files removed (a log line says so). The first use of a root in a
// process (the app's start) removes the temporary files that the app's atomic writes killed midway
// left (files::removeStaleTemporaryFiles: ".NAME.lw-tmp.PID.XXXXXX" that no writer holds locked, a
// name only the app makes): everywhere in a root the app made (the per-user default folder is the
// app's own too), and in a user's root only in the root itself and the app's folders in it
// (Documents, Library, tmp), every other file and folder of theirs left as it is.
// All functions may be called from any thread.

#include <string>

#include "platform/base/error_or.h"

namespace base::sandbox {

// The sandbox root (the app's home folder).
std::string homePath();
std::string documentsPath();    // <root>/Documents
std::string libraryPath();      // <root>/Library
std::string cachesPath();       // <root>/Library/Caches
std::string preferencesPath();  // <root>/Library/Preferences
std::string temporaryPath();    // <root>/tmp

// Whether the sandbox can hold what the app writes: its root (made as above when missing) is a folder
// in which the app's folders can be made and a file can be written and removed. An error says why and
// names the root. A run checks it before it starts and refuses a sandbox that cannot hold anything
// (a file, a device, a folder on a read-only mount or one it may not write in).
ErrorOr<void> checkUsable();

// Test hook: uses `path` as the root from now on; an empty path goes back to the environment.
void setRoot(const std::string& path);

}  // namespace base::sandbox
