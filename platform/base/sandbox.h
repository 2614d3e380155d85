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
// mode kept and nothing in it removed (a log line says so). The first use of a root the app made in
// a process (the app's start) removes the temporary files that its atomic writes killed midway left
// in it (files::removeStaleTemporaryFiles); the per-user default folder is the app's own too.
// All functions may be called from any thread.

#include <string>

namespace base::sandbox {

// The sandbox root (the app's home folder).
std::string homePath();
std::string documentsPath();    // <root>/Documents
std::string libraryPath();      // <root>/Library
std::string cachesPath();       // <root>/Library/Caches
std::string preferencesPath();  // <root>/Library/Preferences
std::string temporaryPath();    // <root>/tmp

// Test hook: uses `path` as the root from now on; an empty path goes back to the environment.
void setRoot(const std::string& path);

}  // namespace base::sandbox
