#!/usr/bin/env python3
"""Checks the house rules that have one way of doing a thing, over the tracked sources.

  ascii case        std::tolower / std::toupper only inside platform/base/ascii.h, called or passed by
                    name (::toupper); everything else takes base::asciiLower, base::asciiUpper or
                    base::equalsIgnoringASCIICase
  shared instance   no hand-made process-wide slot (a mutable static std::shared_ptr, in a function or
                    at namespace scope): a resettable instance lives in a base::SharedInstance, so one
                    reset clears them all; a slot under platform/ is in the platform's scope
                    (SharedScope::kPlatform), which a restart of the app keeps
  process state     no other mutable static that holds process state where a reset cannot reach it:
                    a static pointer or reference (`static T* x = new T`, `static T& x = *new T`, a
                    `static std::shared_ptr<T>*` slot) or a function's mutable static value
                    (`static Handler h; return h;`), and a source file's mutable variable at namespace
                    scope, its own, a named or an anonymous namespace's (`static std::string gName;`,
                    `Record gRecord{};`, `void (*gHook)(int);`, and a const handle to an object made for
                    it, `T* const p = new T`). Locks, once-flags and atomics hold no state, and a slot is
                    the one way;
                    anything else that must live as long as the process is in KEPT with its reason
  statics at exit   a function's static constant of a type with a destructor (a string, a container, a
                    shared pointer, a class holding one) is never destroyed: `static const auto& x =
                    *new const T(...)`. A static made in a function after the exit step was registered
                    (platform/base/shared_instance.cpp) is destroyed before that step stops the threads
                    that may still read it; a constant of plain parts (numbers, flags, pointers) stays as
                    it is, and one the rule cannot tell is plain is in PLAIN_STATICS with its parts
  SQL statements    sqlite3_prepare* only inside the statement wrapper (base::sqlite::Statement)
  HTML pages        libxml2's HTML parser is called only inside base::readHTMLDocument
                    (platform/base/html_reader.cpp), which decodes a page and refuses a tag of too many
                    attributes before the parser reads it; its test reads pages with the parser alone
                    to compare
  text tables       under platform/, src/ and tools/, a hash table keyed by text (std::unordered_set,
                    std::unordered_map or their multi forms, of std::string or std::string_view)
                    places its keys by base::PlacementHash (platform/base/placement_hash.h), named as
                    its hasher however the declaration is laid out: keys from outside (a page's
                    names, a reply's fields, addresses) cannot then be chosen to fall into one bucket.
                    A file whose tables hold only the program's own texts is in OWN_TEXT_KEYS
  test assertions   in tests/, a GoogleTest assertion (EXPECT_..., ASSERT_...) is never the unbraced body
                    of an if: its expansion ends in an if-else of its own, which g++ reads as a
                    dangling else (an error under -Werror, seen only by the g++ pass)
  error domains     a domain that has an error list is spelt once, where its list files it: elsewhere
                    its constant is used, never the string again
  error lists       the test over every error list (tests/all/error_lists_test.cpp) names each list
  main thread       under src/ and platform/ui/, a class whose header says "main thread only" states it in
                    code (the platform's views are main-thread only by contract, as the app's are): each of
                    its public member functions defined in a source file (constructors included,
                    destructors not) begins with LW_DCHECK_MAIN_THREAD(); a pure helper that any
                    thread may call is in ANY_THREAD with its reason. Bodies written in the header
                    are accessors and forwarders to checked members, and are not read
  web delegates     under src/, every web view delegate (each override of the web view's delegate and
                    of the kits' delegates built on it, did-start, did-finish and did-fail included,
                    any function or lambda told the navigation's type under any alias, and a lambda
                    handed a WebRequest) acts on an address only where ui::navigationMayAct's answer,
                    asked by itself or by a function of the same file that returns it (or returns its
                    negation), guards the action: the branch of the `if` it is the condition of that
                    runs where it said yes, its polarity followed through brackets, `!` and `not`,
                    `==` and `!=` against true or false, `||` (no branch where another condition may
                    hold instead), `&&`, a ternary with a literal side (`answer ? nullptr : d`
                    yields where it said no) and locals holding the answer or its negation (as last
                    assigned); the rest of the block after a branch that runs where it said no and
                    leaves; or the statement that uses it, where what runs past the answer (after it
                    in `&&` or `||`, a side of a ternary on it) runs by its polarity. An action is any
                    statement that reads the address (`.url`, `->url`, a `request()`, the request
                    handed to a function, a local made from them, a call of a function of the same
                    file that acts on the view's current address or returns what it makes of it)
                    other than to decide: a local's
                    declaration, `return true;` or `return false;`, a log line. Keeping the answer
                    anywhere but in a local (a member a button handler reads later) is an action,
                    whether the member is assigned from an expression that asks the rule or set
                    where the rule said yes (`if (answer) trusted_ = true;`, or after a branch that
                    leaves where it said no): the answer is about the one navigation it was asked for. Handing the question on
                    to another delegate (named as one, or told the navigation's type: it is read where
                    it is defined) is no action. So a frame, a page of another site or a script passed
                    off as a tap cannot make the app or a kit act, nor can an answer asked and ignored.
                    A delegate that acts on no page's say is in WEB_DELEGATES_EXEMPT with its reason.
                    What it still cannot see: `if (x && !answer) return ...;` is read as guarding the
                    rest (x failing leaves the answer unknown); a helper's early `return true;` that
                    says yes without asking; an answer kept in a container or a capture; what a
                    statement that uses the answer evaluates before it (`open(url) || answer`), and a
                    local's initialiser, read as deciding; a helper of another file (it is trusted by
                    its name only when named as a delegate); the view's current address reached other
                    than through `request()`; an action a button handler takes without reading the
                    address (it is read only where a delegate calls it)

  process liveness  no kill(pid, 0) to tell whether a process runs: a process id means nothing to a
                    process in another PID namespace (or after the id is handed out again); what a
                    live process owns it holds locked (base::files::TemporaryFile, flock)
  temporary files   a file of the atomic write's temporary form is made only by base::files::TemporaryFile
                    (temporaryFilePattern is not called elsewhere), so that each is locked while its
                    writer runs and a sweep never takes it for a leftover
Benchmarks may call SQLite directly: they measure the wrapper against it. Comments are not checked.

  scripts/check_house.py          prints each fault as path:line: what, and fails when there is one
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ("*.h", "*.cpp", "*.inc", "*.c")

# Files that still break a rule while their owners finish moving them; each entry names the rule.
PENDING: set[tuple[str, str]] = set()

# A function's static constant (not a reference or pointer to one made with new), and the types of plain
# parts, which have no destructor to run at exit.
FUNCTION_STATIC = re.compile(r"^\s+static\s+const\s+(?!(?:auto\s*)?[&*])([\w:<>,\s*]*?[\w>*])\s+(?:const\s+)?(\w+)"
                             r"\s*(?:\[\w*\])?\s*(?:;|=|\{|\()")
PLAIN_TYPE = re.compile(r"(?:(?:unsigned|signed)\s+)?(?:bool|char\w*|wchar_t|short|int|long(?:\s+long)?|float|"
                        r"double|(?:std::)?s?size_t|(?:std::)?u?int\w*_t|std::string_view|"
                        r"std::pair<const char\s*\*\s*,\s*const char\s*\*>|[\w:<>\s]*\*)")
# Function statics of the project's own plain types, by (path, name): their parts.
PLAIN_STATICS: dict[tuple[str, str], str] = {
    ("platform/base/value.cpp", "key"): "two numbers",
    ("src/RavuzozOvirIvu_IOS/core/TXAppidConvert.cpp", "arAppIdTable"): "pairs of numbers",
    ("src/RavuzozOvirIvu_IOS/openapi/RezevazOpenApiSender.cpp", "call"): "texts as pointers, a member pointer, flags",
    ("src/screens/ConnectVC.cpp", "kLooks"): "texts as pointers and flags",
}
PROCESS_PROBE = re.compile(r"\bkill\s*\([^;]*,\s*0\s*\)")
TEMPORARY_PATTERN = re.compile(r"\btemporaryFilePattern\s*\(")
ASCII_CASE = re.compile(r"(?<![\w.>:])(?:std::|::)?to(?:lower|upper)\b")
SHARED_SLOT = [
    # static std::shared_ptr<T> slot;   static std::shared_ptr<T>& slot = *new std::shared_ptr<T>;
    re.compile(r"^\s*static\s+(?!const\b)(?:inline\s+)?std::shared_ptr<[^;()]*>\s*&?\s*\w+\s*(?:;|=|\{)"),
    # static auto* p = new std::shared_ptr<T>();   static auto& p = *new std::shared_ptr<T>;
    re.compile(r"^\s*static\s+(?!const\b)auto\s*[&*]?\s*\w+\s*=\s*\*?\s*new\s+std::shared_ptr\b"),
    # std::shared_ptr<T> gSlot;  (namespace scope, a source file's own variable)
    re.compile(r"^(?:static\s+|constinit\s+)?std::shared_ptr<[^;()]*>\s+\w+\s*(?:;|=|\{)"),
]
# static T* x = new T;   static T& x = *new T;   static std::shared_ptr<T>* slot;   static auto& x = [] {...}();
STATIC_HANDLE = re.compile(r"^\s*static\s+(?!(?:const|constexpr|constinit|thread_local)\b)(?:inline\s+)?"
                           r"([\w:<>,\s]*?)\s*[*&]\s*(\w+)\s*(?:=|;|\{)")
# static Handler handler;   static std::optional<std::string> type = ...;   (inside a function)
STATIC_VALUE = re.compile(r"^\s+static\s+(?!(?:const|constexpr|constinit|thread_local|inline)\b)"
                          r"([\w:<>,\s]*?[\w>])\s+(\w+)\s*(?:;|=|\{)")
STATELESS = re.compile(r"(?:\bstd::(?:recursive_|shared_|timed_)?mutex|\bbase::(?:Recursive)?Lock|\bstd::once_flag|"
                       r"\bstd::atomic\w*(?:<[^>]*>)?)$")
# A variable of an anonymous namespace: the statements of its scope that declare no variable, and the
# head of a block that is a function's body (its parameters closed, then at most qualifiers).
ANONYMOUS_SCOPE = re.compile(r"\bnamespace\s*\{")
NOT_A_VARIABLE = re.compile(r"(?:using|typedef|template|class|struct|enum|union|namespace|static_assert|extern|"
                            r"friend|constexpr|thread_local|(?:static|inline)\s+(?:constexpr|thread_local))\b")
FUNCTION_BODY = re.compile(r"\)\s*(?:const\b|noexcept\b(?:\s*\([^)]*\))?|override\b|final\b|&&|&|->[^=;]*|\s)*$")
TYPE_HEAD = re.compile(r"(?:class|struct|union|enum)\b[^{;=]*\{")
DECLARATOR = re.compile(r"^(.*?)\s*\b(\w+)\s*(\[[^\]]*\])?\s*(\(.*\))?$", re.S)
# A function's defaulted or deleted definition (`Foo::Foo(Foo&&) noexcept = default;`).
DEFAULTED = re.compile(r"=\s*(?:default|delete)\s*$")
# A pointer to a function (`void (*gHook)(int)`; `(* const gHook)` is a constant).
FUNCTION_POINTER = re.compile(r"\(\s*\*\s*(const\b)?\s*(\w+)\s*\)\s*\(")
# An initialiser that makes the object the variable holds.
MADE = re.compile(r"=\s*\*?\s*(?:new\b|std::make_(?:unique|shared)\b)")
# Parenthesised initialisers, not parameters: a literal, a brace or a lone name first.
CALL_ARGUMENTS = re.compile(r"^\(\s*(?:[\"'\d{]|(?!(?:void|bool|char|int|long|short|unsigned|signed|float|double|"
                            r"size_t|auto)\b)\w+\s*[,)])")
# Process state that lives as long as the process, by (file, variable): why a reset must not drop it.
KEPT: dict[tuple[str, str], str] = {
    ("platform/base/dispatch.cpp", "p"): "the global queues' worker threads run until the process ends",
    ("platform/base/dispatch.cpp", "h"): "the hand-overs to the main thread, which workers make while the process exits",
    ("platform/base/error_list.cpp", "f"): "the filing of error lists, filled by static initialisers",
    ("platform/base/keyed_archive.cpp", "r"): "the archivable classes, registered by static initialisers",
    ("platform/base/log.cpp", "gCapture"): "the capture a test installs for its scope; its destructor removes it",
    ("platform/base/log.cpp", "gDescriptor"): "where the log lines go: the runner sets it for its run and takes it back",
    ("platform/base/log.cpp", "gAlsoStandardError"): "whether the lines go to standard error too, set with the descriptor",
    ("platform/base/notification_center.cpp", "center"): "the default centre, which observers leave at exit",
    ("platform/base/number_text.cpp", "loc"): "the C locale's handle, made once",
    ("platform/base/operation_queue.cpp", "queue"): "the main queue, bound to the main run loop",
    ("platform/base/process_memory.cpp", "kept"): "memory kept for reuse until the process ends",
    ("platform/base/runloop.cpp", "r"): "each thread's run loop",
    ("platform/base/runloop.cpp", "t"): "the run-loop modes' names",
    ("platform/base/sandbox.cpp", "gOverride"): "the sandbox root set by tests and the runner; a restart keeps it",
    ("platform/base/sandbox.cpp", "gDefault"): "the per-user sandbox folder, made once",
    ("platform/base/sandbox.cpp", "gOpened"): "the root last opened, so each root is swept once, when first used",
    ("platform/base/timer.cpp", "map"): "the run loops' pending timers",
    ("platform/device/address_book.cpp", "instance"): "the phone's address book, set by tests and the runner",
    ("platform/device/environment.cpp", "instance"): "the phone's environment, set by tests and the runner",
    ("platform/device/installed_apps.cpp", "instance"): "the apps installed on the phone",
    ("platform/device/pasteboard.cpp", "r"): "the phone's pasteboards, shared between apps",
    ("platform/device/pasteboard.cpp", "s"): "the phone's pasteboards, shared between apps",
    ("platform/net/connection.cpp", "method"): "OpenSSL's socket method, made once",
    ("platform/net/connection.cpp", "contexts"): "the TLS contexts, one per trust setting, made once",
    ("platform/net/connection.cpp", "pool"): "the connection pool the network thread uses until exit",
    ("platform/net/cookie_store.cpp", "store"): "the phone's cookie store",
    ("platform/net/pac.cpp", "slots"): "the turns of the proxy-script helpers, held by evaluations still running",
    ("platform/net/read_stream.cpp", "d"): "the phone's stream defaults (trusted certificates)",
    ("platform/security/keychain_store.cpp", "store"): "the phone's keychain, which outlives the app",
    ("platform/ui/alert_view.cpp", "v"): "the alerts on the phone's screen",
    ("platform/ui/application.cpp", "app"): "the phone's application object",
    ("platform/ui/font.cpp", "r"): "the fonts registered on the phone",
    ("platform/ui/image.cpp", "c"): "the package's named images, read once",
    ("platform/ui/pango_text.cpp", "map"): "Pango's font map, made once",
    ("platform/ui/pango_text.cpp", "ctx"): "Pango's context, made once",
    ("platform/ui/view.cpp", "v"): "the animations running on the main run loop",
    ("platform/ui/view.cpp", "gDisplayScheduled"): "whether a display pass is queued on the main run loop",
    ("platform/ui/view.cpp", "gFirstResponder"): "a weak pointer to the view that has the keys; it holds nothing alive",
    ("platform/ui/view.cpp", "gRecording"): "the animation blocks running now; empty between calls",
    ("platform/ui/web_view.cpp", "n"): "the web views' loads in progress, which end with their views",
    ("platform/ui/window.cpp", "r"): "the windows on the phone's screen",
    ("src/Analytics/STAWXODispatcher.cpp", "instance"): "stateless: a serial queue that posts what it is given",
    ("src/Libs/HCHTTP/cache/HCWebPageRequest.cpp", "lock"): "a lock",
    ("src/Libs/HCHTTP/request/HCHTTPRequestShared.cpp", "shared"): "the network thread and its queue run until exit",
    ("src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.cpp", "table"): "one constant error object per code",
    ("src/Libs/JSONCodec/JCCollections.cpp", "directory"): "the parse trees' chunks, read by a tree ending at exit",
    ("src/Libs/WIWebImage/WIImageCache.cpp", "cache"): "held by plain reference on its own queues; never freed",
    ("src/Libs/WIWebImage/WIWebImageCategories.cpp", "map"): "the loader of each living view, pruned as views go",
    ("src/Libs/WIWebImage/WIWebImageDecoder.cpp", "decoder"): "stateless: a decoding queue",
    ("src/Libs/WIWebImage/WIWebImageDownloader.cpp", "slots"): "tied to the connections parked in the platform's pool",
    ("src/Libs/WIWebImage/WIWebImagePrefetcher.cpp", "prefetcher"): "handed out as a reference that callers keep",
    ("src/QQApi/QQApiLog.cpp", "gBaseName"): "handed out as a plain pointer that callers keep; names a source file",
    ("src/QQApi/QQApiTask.cpp", "send"): "the engine the kit sets once, kept across restarts of its state",
    ("src/ZqUtils/KKImageCache.cpp", "cache"): "held by plain reference on its own queues; never freed",
    ("tools/phone/qq_host.cpp", "host"): "the runner's one host; its state is a SharedInstance",
    ("tools/phone/weibo_host.cpp", "host"): "the runner's one host; its reset() forgets its state",
}
# Public member functions of main-thread classes that do not begin with the check, by "Class::member":
# why any thread may call them.
ANY_THREAD: dict[str, str] = {
    "Application::sharedApplication": "any thread may ask for it, to set the network activity indicator",
    "WebRequest::header": "pure: a request is a plain value that the loader copies",
    "ConfigManager::GetInstance": "the shared instance may be asked for from any thread",
    "ConfigManager::ConfigManager": "made by GetInstance, on whichever thread asks first",
    "TCAPIRequest::cancel": "any thread may cancel: its state word decides, the rest is posted to the main loop",
    "WeiboSDK::setStatisticsEnabled": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::setStatisticsLogEnabled": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::setChannelID": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::setVersion": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::setUploadFrequecy": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::beginLogPageView": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::endLogPageView": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::beginLogEvent": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::endLogEvent": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::event": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::forceUploadRecords": "the statistics take calls from any thread and hand them to their own queue",
    "WeiboSDK::isDebugModeEnabled": "the debug flag is read on the statistics and database queues",
    "WBSDKKitState::isDebugModeEnabled": "the debug flag is read on the statistics and database queues",
    "WBSDKKitState::hashKey": "reads the settings, which any thread may read; the statistics take it on their queue",
    "WeiboSDK::getWeiboAid": "the statistics ask for the aid on their queue",
    "WBMessageRegisterViewController::sendURL": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::submitURL": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::termsLinkURL": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::privacyLinkURL": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::isEmptyOrWhitespace": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::isPureInt": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::readSmsReply": "pure: works on its arguments alone",
    "WBMessageRegisterViewController::authorizeResponse": "pure: works on its arguments alone",
    "WBSDKAuthorizeWebViewController::fixedUrlStringFromURL": "pure: works on its arguments alone",
    "WBSDKAuthorizeWebViewController::catchResult": "pure: works on its arguments alone",
    "WBSDKAuthorizeWebViewController::pageParameters": "pure: works on its arguments alone",
    "WBSDKCountryCode::create": "pure: works on its arguments alone",
    "WBSDKCountryCode::objectsWithJSONCountryCodeDictionary": "pure: works on its arguments alone",
    "WBSDKCountryCode::commonCountryCodes": "pure: works on its arguments alone",
    "WBSDKPhoneCountryView::isStringNull": "pure: works on its arguments alone",
    "WeiboSDK3rdApp::dictionaryWithApp": "pure: works on its arguments alone",
    "WeiboSDK3rdApp::appWithDictionary": "pure: works on its arguments alone",
    "WeiboSDK3rdApp::callbackSchemeWithAppKey": "pure: works on its arguments alone",
    "WeiboSDK3rdApp::isEqual": "pure: works on its arguments alone",
}
# Web view delegates that read the address but never act on a page's say, by "file:function": why.
WEB_DELEGATES_EXEMPT: dict[str, str] = {
    "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.cpp:webViewShouldStartLoadWithRequest":
        "a hidden view that loads only the kit's own page and refuses frames; nothing a page sends acts",
}
WEB_DELEGATE = re.compile(r"\w*ShouldStartLoad\w*|\w*[wW]eb[vV]iew\w*(?:DidStartLoad|DidFinishLoad|DidFailLoad)\w*")
READS_ADDRESS = re.compile(r"(?:\.|->)\s*url\b|\brequest\s*\(\s*\)")
CURRENT_ADDRESS = re.compile(r"\brequest\s*\(\s*\)")
FALSY = re.compile(r"false|nullptr|NULL|0|\{\s*\}|std::nullopt")
TRUTHY = re.compile(r"true|1")
ALIAS_OF_NAVIGATION_TYPE = re.compile(r"\busing\s+(\w+)\s*=\s*[\w:]*\bWebViewNavigationType\b|"
                                      r"\btypedef\s+[\w:]*\bWebViewNavigationType\s+(\w+)")
ALIAS_OF_REQUEST = re.compile(r"\busing\s+(\w+)\s*=\s*[\w:]*\bWebRequest\b")
LAMBDA_HEAD = re.compile(r"\[[^\[\]{};]*\]\s*\(")
LAMBDA_TAIL = re.compile(r"\s*(?:mutable\b\s*)?(?:noexcept\b\s*)?(?:->\s*[\w:<>,\s*&]+?)?\s*\{")
CONTROL = re.compile(r"(if|for|while|switch|catch)\s*(?:constexpr\s*)?\(")
LABEL = re.compile(r"(?:case\b(?:[^:;{}]|::)*:(?!:)|default\s*:(?!:)|(?:public|private|protected)\s*:(?!:))")
# A plain assignment's target (a name, a member, what a pointer names, an element).
STORED = re.compile(r"([\w:.>*-]+(?:\[[^\]]*\])?)\s*=(?!=)")
DECLARATION = re.compile(r"(?!(?:return|throw|delete|goto|co_return|co_await|case|new)\b)(?:(?:const|constexpr|static|auto|unsigned|signed)\s+|[\w:]+\s*(?:<[^;=]*>)?\s*[*&]*\s+)+"
                         r"[*&]*\s*(\w+)\s*(?:=(?!=)|\{|\()", re.S)
LOGGING = re.compile(r"(?:base::)?logf?\s*\(")
MAIN_THREAD_FOLDERS = ("src/", "platform/ui/")
MAIN_THREAD_SAID = re.compile(r"main thread only", re.I)
MAIN_THREAD_CHECK = re.compile(r"\s*LW_DCHECK_MAIN_THREAD\(\)\s*;")
CLASS_HEAD = re.compile(r"\b(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{")
MEMBER_TOKEN = re.compile(r"[{}()]|\b(public|private|protected)\s*:|;")
NOT_A_MEMBER = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignas", "noexcept",
                "static_assert"}
QUALIFIERS = re.compile(r"\s*(?:const\b|noexcept\b(?:\s*\([^)]*\))?|override\b|final\b|&&|&|"
                        r"->\s*[\w:<>,\s*&]+?(?=\s*[{:;=]))*\s*")
DEFINED = re.compile(r"(?<![\w:])(\w+)::(\w+)\s*\(")
SLOT_DECLARED = re.compile(r"\bSharedInstance<[^;]*>\s+\w+\s*(?:;|\{)")
SQL_PREPARE = re.compile(r"\bsqlite3_prepare\w*\s*\(")
HTML_PARSE = re.compile(r"\bhtml(?:Read\w*|CtxtRead\w*|Parse(?:Doc|File|Chunk|Document)|Create\w*ParserCtxt|"
                        r"CtxtReset|NewParserCtxt)\s*\(")
HTML_READERS = ("platform/base/html_reader.cpp", "tests/platform/base/html_reader_test.cpp")
UNBRACED_ASSERTION = re.compile(r"^\s*(?:\}\s*)?(?:else\s+)?if\s*\(.*\)\s*(?:EXPECT|ASSERT)_\w+\s*\(")
TEXT_TABLE = re.compile(r"\bstd::unordered_(?:multi)?(set|map)\s*<")
# Files whose text-keyed tables hold only the program's own texts, with the reason.
OWN_TEXT_KEYS = {
    "platform/base/runloop.cpp": "run-loop mode names, which the program names itself",
}


def unbraced_assertions(code):
    """(line, what) for each GoogleTest assertion in `code` (blanked) that is the unbraced body of an
    if, on the same line or the next (an else's body is no if: g++ reads it as meant)."""
    found = []
    lines = code.splitlines()
    for i, line in enumerate(lines):
        if UNBRACED_ASSERTION.search(line):
            found.append((i + 1, "an assertion as the unbraced body of an if; brace it"))
        elif re.search(r"^\s*(?:\}\s*)?(?:else\s+)?if\s*\(.*\)\s*$", line) and i + 1 < len(lines) \
                and re.match(r"\s*(?:EXPECT|ASSERT)_\w+\s*\(", lines[i + 1]):
            found.append((i + 2, "an assertion as the unbraced body of an if; brace it"))
    return found


def unhashed_text_tables(code):
    """(offset, kind) of each text-keyed hash table `code` (blanked; a line or a whole file) names
    without base::PlacementHash as its hasher."""
    found = []
    for m in TEXT_TABLE.finditer(code):
        end = closing(code, m.end() - 1, "<", ">")
        if end < 0:
            continue
        arguments = [" ".join(a.split()) for a in split_parameters(code[m.end():end])]
        hasher = 1 if m.group(1) == "set" else 2
        if arguments and arguments[0] in ("std::string", "std::string_view") and (
                len(arguments) <= hasher or not re.fullmatch(r"(?:base::)?PlacementHash", arguments[hasher])):
            found.append((m.start(), m.group(0).rstrip("< ")))
    return found
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
DOMAIN_FILED = re.compile(r"LW_ERROR_DOMAIN\(\s*\w+\s*,\s*([\w:]+)\s*\)")
CODES_MADE = re.compile(r"^LW_ERROR_CODES\(\s*([\w:]+)\s*,", re.M)


def destroyed_static(path, line):
    """The name of the function's static constant on the line that is destroyed at exit, or None."""
    found = FUNCTION_STATIC.search(line)
    if not found or PLAIN_TYPE.fullmatch(found.group(1).strip()) or (path, found.group(2)) in PLAIN_STATICS:
        return None
    return found.group(2)


def tracked(*folders):
    out = subprocess.run(["git", "ls-files", "--", *SOURCES], cwd=ROOT, check=True, capture_output=True,
                         text=True).stdout.split()
    return sorted({p for p in out if p.startswith(folders)})  # a file in conflict is listed per stage


def code_lines(path):
    """(number, line) with comments blanked out, strings kept."""
    text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        out = []
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                    break
                in_block = False
                i = end + 2
                continue
            if line.startswith("//", i):
                break
            if line.startswith("/*", i):
                in_block = True
                i += 2
                continue
            if line[i] == '"':
                m = STRING.match(line, i)
                if m:
                    out.append(m.group(0))
                    i = m.end()
                    continue
            if line[i] == "'" and i + 2 < len(line):
                end = line.find("'", i + 2 if line[i + 1] == "\\" else i + 1)
                if end > 0:
                    out.append(line[i:end + 1])
                    i = end + 1
                    continue
            out.append(line[i])
            i += 1
        yield number, "".join(out)


def blanked(text):
    """The text with comments and string and character literals blanked, lines and offsets kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j, n - 1)
            out.append(quote + " " * (j - i - 1) + text[j])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def closing(code, i, open_, close):
    """The index of the bracket that closes the one at i; -1 when there is none."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == open_:
            depth += 1
        elif code[j] == close:
            depth -= 1
            if depth == 0:
                return j
    return -1


def outside_brackets(text):
    """The text with whatever stands inside (), <> and [] left out."""
    out, depth = [], 0
    for c in text:
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def namespace_variables(code):
    """(line, type, name) for each mutable variable declared at a namespace scope of `code` (the file's
    own, a named namespace's or an anonymous one's), blanked and without preprocessor lines."""
    found = anonymous_variables(code)
    _namespace_scope(code, 0, len(code), found)  # the anonymous namespaces' bodies are skipped here
    return sorted(found)


def anonymous_variables(code):
    """(line, type, name) for each mutable variable declared at the scope of an anonymous namespace
    (a named namespace inside one included) in `code`, blanked and without preprocessor lines."""
    found = []
    for m in ANONYMOUS_SCOPE.finditer(code):
        end = closing(code, m.end() - 1, "{", "}")
        if end > 0:
            _namespace_scope(code, m.end(), end, found)
    return found


def _namespace_scope(code, start, end, found):
    i = head_start = start
    while i < end:
        if code[i] == "{":
            head = code[head_start:i].strip()
            close = closing(code, i, "{", "}")
            if close < 0:
                return
            if re.match(r"(?:inline\s+)?namespace\b", head):
                if not re.fullmatch(r"namespace", head):  # the anonymous ones are scanned on their own
                    _namespace_scope(code, i + 1, close, found)
                i = head_start = close + 1
            elif re.match(r"extern\b", head) or \
                    (FUNCTION_BODY.search(head) and "=" not in outside_brackets(head)):
                i = head_start = close + 1
            else:  # a type's body or an initialiser: part of the statement
                i = close + 1
            continue
        if code[i] == ";":
            _variable(code, head_start, i, found)
            head_start = i + 1
        i += 1


def _variable(code, start, end, found):
    text = code[start:end]
    statement = text.strip()
    if TYPE_HEAD.match(statement):  # struct T { ... } gT;
        brace = statement.find("{")
        after = statement[closing(statement, brace, "{", "}") + 1:]
        if not after.strip():
            return
        statement = statement[:brace] + after
    statement = " ".join(statement.split())
    statement = re.sub(r"^(?:alignas\s*\([^)]*\)\s*|\[\[[^\]]*\]\]\s*)+", "", statement)
    if not statement or (NOT_A_VARIABLE.match(statement) and not TYPE_HEAD.match(text.strip())):
        return
    statement = re.sub(r"^(?:(?:static|constinit|inline)\s+)+", "", statement)
    if DEFAULTED.search(statement):
        return
    declarators = _declarators(statement)
    line = code.count("\n", 0, start + len(text) - len(text.lstrip())) + 1
    hook = FUNCTION_POINTER.search(declarators[0])
    if hook:  # void (*gHook)(int) = nullptr;
        if not hook.group(1):
            found.append((line, declarators[0][:hook.start()].strip() + " (*)", hook.group(2)))
        return
    m = DECLARATOR.match(declarators[0])
    if not m or not m.group(1) or m.group(1).endswith("::") or "operator" in m.group(1):
        return
    kind, parens = m.group(1), m.group(4)
    if parens is not None and not CALL_ARGUMENTS.match(parens):
        return  # a function's declaration
    bare = outside_brackets(kind)
    # A const handle to an object made for it (`T* const p = new T`, `const std::unique_ptr<T> p =
    # std::make_unique<T>()`) holds that object's state all the same.
    made = MADE.search(statement)
    if not made and (re.search(r"\*\s*const$", kind) or
                     ("const" in re.findall(r"\w+", bare) and not re.search(r"[*&]", bare))):
        return
    if re.search(r"(?:^|::)SharedInstance$", re.sub(r"<.*", "", kind)) or STATELESS.search(kind):
        return
    found.append((line, kind, m.group(2)))
    for more in declarators[1:]:  # int a = 0, b = 0;
        name = re.match(r"[*&\s]*(\w+)", more)
        if name:
            found.append((line, kind, name.group(1)))


def _declarators(statement):
    """Each declarator of a declaration, up to its initialiser (the first with the type)."""
    parts = split_parameters(statement) or [""]
    return [re.split(r"\s*(?:=|\{)", part, maxsplit=1)[0].strip() for part in parts]


def public_functions(header_code):
    """{class: names of its public member functions} for each class the header defines."""
    classes = {}
    for m in CLASS_HEAD.finditer(header_code):
        end = closing(header_code, m.end() - 1, "{", "}")
        if end < 0:
            continue
        body = header_code[m.end():end]
        access = "public" if m.group(1) == "struct" else "private"
        names, depth, parens, last = set(), 0, 0, 0
        for token in MEMBER_TOKEN.finditer(body):
            s = token.group(0)
            if token.group(1) and depth == 0 and parens == 0:
                access, last = token.group(1), token.end()
            elif s == "(":
                if depth == 0 and parens == 0 and access == "public":
                    before = body[last:token.start()]
                    name = re.search(r"(~?\w+)\s*$", before)
                    if name and name.group(1) not in NOT_A_MEMBER and \
                            not re.search(r"\b(?:operator|using|typedef|friend)\b", before):
                        names.add(name.group(1))
                parens += 1
            elif s == ")":
                parens -= 1
            elif s == "{":
                depth += 1
            elif s == "}":
                depth -= 1
                if depth == 0 and parens == 0:
                    last = token.end()
            elif s == ";" and depth == 0 and parens == 0:
                last = token.end()
        classes[m.group(2)] = names
    return classes


def body_start(code, paren):
    """The index of the '{' that opens the body of the definition whose parameters open at `paren`;
    -1 when it is no definition (a declaration or a call)."""
    i = closing(code, paren, "(", ")")
    if i < 0:
        return -1
    i = QUALIFIERS.match(code, i + 1).end()
    if code.startswith(":", i) and not code.startswith("::", i):
        i += 1
        while True:  # the member initialisers: name(...) or name{...}, separated by commas
            i = re.compile(r"\s*[\w:<>]+\s*").match(code, i).end()
            if i >= len(code) or code[i] not in "({":
                return -1
            i = closing(code, i, code[i], ")" if code[i] == "(" else "}") + 1
            if i <= 0:
                return -1
            i = re.compile(r"\s*(?:\.\.\.)?\s*").match(code, i).end()
            if not code.startswith(",", i):
                break
            i += 1
    i = re.compile(r"\s*").match(code, i).end()
    return i if code.startswith("{", i) else -1


def main_thread_faults(shipped):
    """(path, line, what) for each public member function of a main-thread class without the check."""
    wanted = {}
    for path in shipped:
        if path.startswith(MAIN_THREAD_FOLDERS) and path.endswith(".h"):
            text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
            if MAIN_THREAD_SAID.search(text):
                for name, members in public_functions(blanked(text)).items():
                    if members:
                        wanted[name] = (path, members)
    faults = []
    for path in shipped:
        if not (path.startswith(MAIN_THREAD_FOLDERS) and path.endswith(".cpp")):
            continue
        code = blanked((ROOT / path).read_text(encoding="utf-8", errors="replace"))
        for m in DEFINED.finditer(code):
            owner, member = m.group(1), m.group(2)
            if owner not in wanted or member not in wanted[owner][1] or f"{owner}::{member}" in ANY_THREAD:
                continue
            line_start = code.rfind("\n", 0, m.start()) + 1
            if code[line_start:m.start()][:1].isspace():  # a definition starts at the line's start
                continue
            start = body_start(code, m.end() - 1)
            if start >= 0 and not MAIN_THREAD_CHECK.match(code, start + 1):
                faults.append((path, code.count("\n", 0, m.start()) + 1,
                               f"{owner}::{member} does not begin with LW_DCHECK_MAIN_THREAD() "
                               f"({wanted[owner][0]} says main thread only)"))
    return faults


def web_delegate_faults(code):
    """(line, name) for each web view delegate defined in `code` (blanked) that acts on an address where
    the rule's answer does not guard it. A delegate is every override of the web view's delegate and of
    the kits' delegates built on it (a function whose name says it is told of a web view's load: *webView*
    with ShouldStartLoad, DidStartLoad, DidFinishLoad or DidFailLoad, and any *ShouldStartLoad*), and any
    function or lambda told the navigation's type (a WebViewNavigationType parameter, under any alias the
    code gives it) or handed a WebRequest by a lambda.

    Its body is read statement by statement. An action on an address is a statement that reads the
    address (a `.url` or `->url`, a `request()`, the request handed on, or a local made from any of them)
    other than to decide, where deciding is a local's declaration, a `return true;` or `return false;`,
    a log line, or the request handed to the rule or on to another delegate; inside an `if` whose
    condition reads the address, every statement but those is an action, and so is keeping the answer
    anywhere but in a local. The rule's answer is a call of navigationMayAct, of a function of the same
    code that returns it or its negation, or a local holding one of them; it guards the statement that
    uses it, the branch of an `if` it is the condition of that runs where it said yes (_AddressReader.guards
    follows its polarity), and, after a branch that runs where it said no and leaves, the rest of the
    block. A call of a function of the same code that acts on the view's current address (`request()`)
    unguarded reads the address. An answer computed and not used guards nothing."""
    aliases = {m.group(1) or m.group(2) for m in ALIAS_OF_NAVIGATION_TYPE.finditer(code)}
    request_types = {"WebRequest"} | {m.group(1) for m in ALIAS_OF_REQUEST.finditer(code)}
    told_type = re.compile(r"\b(?:" + "|".join(["WebViewNavigationType", *map(re.escape, sorted(aliases))]) + r")\b")
    handed_request = re.compile(r"\b(?:" + "|".join(map(re.escape, sorted(request_types))) + r")\b")
    if not WEB_DELEGATE.search(code) and not told_type.search(code):
        return []
    bodies = []  # (name, line, parameters, body start, body end) of every definition and lambda
    for m in re.finditer(r"\b(\w+)\s*\(", code):
        if m.group(1) in NOT_A_MEMBER:
            continue
        try:
            start = body_start(code, m.end() - 1)
        except AttributeError:  # a call inside an expression, no definition
            continue
        if start < 0:
            continue
        end = closing(code, start, "{", "}")
        if end > 0:
            bodies.append((m.group(1), code.count("\n", 0, m.start()) + 1, code[m.end() - 1:start], start, end))
    lambdas = []
    for m in LAMBDA_HEAD.finditer(code):
        paren = m.end() - 1
        close = closing(code, paren, "(", ")")
        if close < 0:
            continue
        head = LAMBDA_TAIL.match(code, close + 1)
        if not head:
            continue
        start = head.end() - 1
        end = closing(code, start, "{", "}")
        parameters = code[paren:close + 1]
        if end > 0 and (told_type.search(parameters) or handed_request.search(parameters)):
            lambdas.append(("lambda", code.count("\n", 0, m.start()) + 1, parameters, start, end))

    def is_delegate(name, parameters):
        return name == "lambda" or WEB_DELEGATE.fullmatch(name) or told_type.search(parameters)

    # Functions of this code that return the rule's answer (asking) or its negation (refusing),
    # themselves or through one another: every return that asks says the same.
    asking, refusing = {"navigationMayAct"}, set()
    while True:
        reader = _AddressReader(set(), set(), asking, refusing)
        more_asking, more_refusing = set(), set()
        for name, _, _, start, end in bodies:
            if name in asking or name in refusing:
                continue
            said = {reader.guards(m.group(1)) for m in re.finditer(r"\breturn\b([^;]*);", code[start:end + 1])
                    if reader.asks(m.group(1))}
            if said == {(True, False)}:
                more_asking.add(name)
            elif said == {(False, True)}:
                more_refusing.add(name)
        if not more_asking and not more_refusing:
            break
        asking |= more_asking
        refusing |= more_refusing
    # Functions of this code, other than delegates, that act on the view's current address (or return
    # it, or what is made of it) where the rule does not guard it: calling one reads that address.
    touching = set()
    while True:
        more = {name for name, _, parameters, start, end in bodies
                if name not in touching and not is_delegate(name, parameters) and
                _AddressReader(set(), set(), asking, refusing, touching, CURRENT_ADDRESS)
                .block(_statements(code, start + 1, end))}
        if not more:
            break
        touching |= more
    faults = []
    for name, line, parameters, start, end in bodies + lambdas:
        if not is_delegate(name, parameters):
            continue
        # The parameter handed the request, by its type (or by name where the type is not spelt).
        names, types = set(), set()
        for parameter in split_parameters(parameters[1:closing(parameters, 0, "(", ")")]):
            m = re.search(r"(\w+)\s*(?:=[^,]*)?$", parameter)
            if m and (handed_request.search(parameter) or re.fullmatch(r"r|req|request", m.group(1))):
                names.add(m.group(1))
            if m and told_type.search(parameter) and not told_type.fullmatch(m.group(1)):
                types.add(m.group(1))
        reader = _AddressReader(names, types, asking, refusing, touching)
        if reader.block(_statements(code, start + 1, end)):
            faults.append((line, name))
    return faults


def split_parameters(text):
    out, depth, last = [], 0, 0
    for i, c in enumerate(text):
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[last:i])
            last = i + 1
    out.append(text[last:])
    return [p.strip() for p in out if p.strip()]


def _statements(code, i, end):
    """The statements of code[i:end] as ("if", cond, then, else), ("loop", head, body), ("block", body)
    or ("simple", text); a body is a list of statements."""
    out = []
    while True:
        i = _skip_space(code, i, end)
        if i >= end:
            return out
        statement, i = _statement(code, i, end)
        if statement:
            out.append(statement)


def _skip_space(code, i, end):
    while i < end:
        m = LABEL.match(code, i)
        if m and m.end() <= end:
            i = m.end()
        elif code[i].isspace():
            i += 1
        else:
            break
    return i


def _statement(code, i, end):
    """(statement, index after it) for the statement at i."""
    if code[i] == "{":
        close = closing(code, i, "{", "}")
        close = end - 1 if close < 0 or close >= end else close
        return ("block", _statements(code, i + 1, close)), close + 1
    m = CONTROL.match(code, i)
    if m:
        paren = m.end() - 1
        close = closing(code, paren, "(", ")")
        if 0 < close < end:
            head = code[paren + 1:close]
            body, j = _statement(code, _skip_space(code, close + 1, end), end)
            if m.group(1) != "if":
                return ("loop", head, [body] if body else []), j
            k = _skip_space(code, j, end)
            other = None
            if re.match(r"else\b", code[k:k + 4]):
                other, j = _statement(code, _skip_space(code, k + 4, end), end)
            return ("if", head, [body] if body else [], [other] if other else []), j
    m = re.compile(r"(?:do|else|try)\b").match(code, i)
    if m:
        body, j = _statement(code, _skip_space(code, m.end(), end), end)
        return ("block", [body] if body else []), j
    depth = 0
    j = i
    while j < end:
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                break
        elif c == ";" and depth == 0:
            return ("simple", code[i:j + 1]), j + 1
        j += 1
    return ("simple", code[i:j]), max(j, i + 1)


class _AddressReader:
    """Reads a delegate's statements in order; block() answers whether one acts on an address unguarded."""

    def __init__(self, request_names, type_names, asking, refusing=frozenset(), touching=frozenset(),
                 reads_address=READS_ADDRESS):
        self.tainted = set(request_names)
        self.types = type_names
        self.answers = set()  # locals holding the rule's answer
        self.refusals = set()  # locals holding its negation (`refused = !answer`)
        self.locals = set()  # every local declared so far
        self.asking = asking  # functions returning the answer
        self.refusing = refusing  # functions returning its negation
        self.touching = touching  # functions acting on the view's current address
        self.reads_address = reads_address

    def _words(self, names):
        return re.compile(r"(?<![\w.>])(?:" + "|".join(map(re.escape, sorted(names))) + r")\b") if names else None

    def asks(self, text):
        if re.search(r"\b(?:" + "|".join(map(re.escape, sorted(self.asking | self.refusing))) + r")\s*\(", text):
            return True
        words = self._words(self.answers | self.refusals)
        return bool(words and words.search(text))

    def guards(self, text):
        """(then, else) for a condition: whether it holding means the rule said yes, and whether it failing
        does. Read through brackets, `!` and `not`, `==` and `!=` against true or false, `&&`, `||`, `and`,
        `or`, a ternary whose one side is a literal, and a declaration's initialiser; an answer is a call of
        a function that returns it (or its negation) or a local holding it."""
        text = _unbracket(text.strip().rstrip(";"))
        declared = DECLARATION.match(text)
        if declared and text[declared.end() - 1] == "=":
            return self.guards(text[declared.end():])
        ternary = _ternary(text)
        if ternary:
            cond, yes, no = self.guards(ternary[0]), ternary[1], ternary[2]
            then = (cond[0] if FALSY.fullmatch(_unbracket(no)) else False) or \
                   (cond[1] if FALSY.fullmatch(_unbracket(yes)) else False)
            other = (cond[1] if TRUTHY.fullmatch(_unbracket(yes)) else False) or \
                    (cond[0] if TRUTHY.fullmatch(_unbracket(no)) else False)
            return then, other
        for op in ("||", " or "):
            parts = _split_top(text, op)
            if len(parts) > 1:
                said = [self.guards(part) for part in parts]
                return all(s[0] for s in said), any(s[1] for s in said)
        for op in ("&&", " and "):
            parts = _split_top(text, op)
            if len(parts) > 1:
                said = [self.guards(part) for part in parts]
                # The failing side is not known: read as the existing rule reads `if (x && !answer) return`
                # (see the header: what the check cannot see).
                return any(s[0] for s in said), any(s[1] for s in said)
        for op in ("==", "!="):
            parts = _split_top(text, op)
            if len(parts) == 2:
                left, right = (_unbracket(part) for part in parts)
                if right in ("true", "false") or left in ("true", "false"):
                    value, side = (right, left) if right in ("true", "false") else (left, right)
                    said = self.guards(side)
                    return said if (value == "true") == (op == "==") else (said[1], said[0])
                return False, False
        negated = re.match(r"(?:!|not\b)\s*", text)
        if negated:
            said = self.guards(text[negated.end():])
            return said[1], said[0]
        call = re.fullmatch(r"(?:[\w:]+(?:::|\.|->)|\(\s*\*?\s*\w+\s*\)\s*(?:\.|->)|\*)*(\w+)\s*\((.*)\)", text, re.S)
        if call and call.group(1) in self.asking:
            return True, False
        if call and call.group(1) in self.refusing:
            return False, True
        if text in self.answers:
            return True, False
        if text in self.refusals:
            return False, True
        return False, False

    def reads(self, text):
        text = self._strip_calls(text)
        if self.reads_address.search(text):
            return True
        if self.touching and re.search(r"\b(?:" + "|".join(map(re.escape, sorted(self.touching))) + r")\s*\(", text):
            return True
        words = self._words(self.tainted)
        return bool(words and words.search(text))

    def _strip_calls(self, text):
        """The text without the arguments of the rule's calls and of the calls that hand the question on to
        another delegate: one named as a delegate, or one told the navigation's type, which this rule
        reads where it is defined."""
        out, i = [], 0
        named = re.compile(r"(?:" + "|".join(map(re.escape, sorted(self.asking | self.refusing))) + r"|" +
                           WEB_DELEGATE.pattern + r")")
        told = self._words(self.types)
        for m in re.finditer(r"\b(\w+)\s*\(", text):
            if m.start() < i:
                continue
            close = closing(text, m.end() - 1, "(", ")")
            if close < 0:
                break
            if not named.fullmatch(m.group(1)) and not (told and told.search(text, m.end(), close)):
                continue
            out.append(text[i:m.end()])
            i = close
        out.append(text[i:])
        return "".join(out)

    def keeps(self, statements):
        """Whether the statements, run where the rule said yes, set a flag that is not a local (a member, a
        global, what a pointer names) to true at their own level: the answer kept beyond the navigation it
        was asked for. A store under a condition of its own records what the action found, not the answer."""
        for statement in statements:
            if statement[0] == "block":
                if self.keeps(statement[1]):
                    return True
                continue
            if statement[0] != "simple":
                continue
            text = statement[1].strip()
            declared = DECLARATION.match(text)
            if declared:
                self.locals.add(declared.group(1))
                continue
            stored = STORED.match(text)
            root = stored and re.match(r"[*\s]*(\w+)", stored.group(1))
            if root and root.group(1) not in self.locals and \
                    re.fullmatch(r"\s*true\s*;?", text[stored.end():]):
                return True
        return False

    def block(self, statements, dependent=False):
        for index, statement in enumerate(statements):
            kind = statement[0]
            if kind == "block":
                if self.block(statement[1], dependent):
                    return True
            elif kind == "loop":
                if self.block(statement[2], dependent or self.reads(statement[1])):
                    return True
            elif kind == "if":
                _, cond, then, other = statement
                # A branch stands where the rule said yes when the condition's polarity says so; the rest
                # after a branch that leaves stands where the other branch does.
                guarded = self.guards(cond) if self.asks(cond) else (False, False)
                reads = dependent or self.reads(cond)
                if not guarded[0] and self.block(then, reads):
                    return True
                if not guarded[1] and self.block(other, reads):
                    return True
                # A flag stored where the rule said yes keeps its answer beyond the navigation.
                if (guarded[0] and self.keeps(then)) or (guarded[1] and self.keeps(other)):
                    return True
                if (guarded[1] and then and _exits(then[-1])) or (guarded[0] and other and _exits(other[-1])):
                    # Read as guarding only where the condition is the answer alone (not one side of `&&`).
                    alone = all(len(_split_top(cond, op)) == 1 for op in ("&&", " and "))
                    return alone and self.keeps(statements[index + 1:])
            else:
                if self.acts(statement[1], dependent):
                    return True
        return False

    def acts(self, text, dependent):
        text = text.strip()
        declared = DECLARATION.match(text)
        if declared:
            self.locals.add(declared.group(1))
            if self.asks(text) and not self.reads(text):
                said = self.guards(text[declared.end():] if text[declared.end() - 1] == "=" else text)
                if said == (False, True):
                    self.refusals.add(declared.group(1))
                elif said[0]:
                    self.answers.add(declared.group(1))
            elif self.reads(text):
                self.tainted.add(declared.group(1))
            return False
        stored = STORED.match(text)
        if stored and stored.group(1) not in self.locals and self.asks(text[stored.end():]):
            return True  # the answer kept beyond the navigation it was asked for
        if stored and stored.group(1) in self.locals:
            # A local assigned again holds what it is given now: the answer, its negation or neither.
            name, value = stored.group(1), text[stored.end():]
            self.answers.discard(name)
            self.refusals.discard(name)
            said = self.guards(value) if self.asks(value) and not self.reads(value) else (False, False)
            if said == (False, True):
                self.refusals.add(name)
            elif said[0]:
                self.answers.add(name)
        if self.asks(text) and not re.fullmatch(r"(?:\(void\)\s*)?[\w:.>-]*navigationMayAct\s*\(.*\)\s*;", text, re.S):
            # The answer is used where the statement acts: what runs past it (`&&`, `||`, a ternary's side)
            # runs where its polarity says.
            return self.acts_past_answer(re.sub(r"^(?:return\b|\(void\))\s*", "", text).rstrip(";"), dependent)
        if re.fullmatch(r"return\s*(?:true|false)?\s*;|break\s*;|continue\s*;|;", text) or LOGGING.match(text):
            return False
        return dependent or self.reads(text)

    def acts_past_answer(self, text, dependent):
        """Whether a part of an expression that uses the answer runs where the answer said no and acts:
        a side of a ternary on the answer, or a part of an `&&` or `||` chain after it. What is evaluated
        before the answer is read as deciding."""
        text = _unbracket(text)
        ternary = _ternary(text)
        if ternary:
            cond, yes, no = ternary
            if not self.asks(cond):
                return self.acts_past_answer(yes, dependent) or self.acts_past_answer(no, dependent)
            said = self.guards(cond)
            return (not said[0] and self._part_acts(yes, dependent)) or \
                   (not said[1] and self._part_acts(no, dependent))
        for op, runs_where in (("||", 1), (" or ", 1), ("&&", 0), (" and ", 0)):
            parts = _split_top(text, op)
            if len(parts) < 2:
                continue
            asked = []
            for part in parts:
                if asked and not any(self.guards(a)[runs_where] for a in asked) and self._part_acts(part, dependent):
                    return True
                if self.asks(part):
                    if not asked and self.acts_past_answer(part, dependent):
                        return True
                    asked.append(part)
            return False
        return False

    def _part_acts(self, part, dependent):
        part = _unbracket(part)
        if self.asks(part):
            return self.acts_past_answer(part, dependent)
        if FALSY.fullmatch(part) or TRUTHY.fullmatch(part):
            return False
        return dependent or self.reads(part)


def _unbracket(text):
    """The text without surrounding blanks and brackets that hold all of it."""
    text = text.strip()
    while text.startswith("(") and closing(text, 0, "(", ")") == len(text) - 1:
        text = text[1:-1].strip()
    return text


def _split_top(text, op):
    """The parts of `text` joined by `op` outside any brackets (a ternary's parts are not split)."""
    parts, depth, last, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c in "?:" and not text.startswith("::", i) and not text.startswith("::", i - 1):
            return [text]
        elif depth == 0 and text.startswith(op, i) and \
                not (op in ("==", "!=") and (text.startswith("=", i + 2) or text[i - 1:i] in "<>=!")):
            parts.append(text[last:i])
            last = i = i + len(op)
            continue
        i += 1
    parts.append(text[last:])
    return parts


def _ternary(text):
    """(condition, yes, no) of a ternary outside any brackets; none when the text is none."""
    depth, question = 0, -1
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?" and question < 0:
            question = i
        elif depth == 0 and c == ":" and question >= 0 and not text.startswith("::", i) and \
                not text.startswith("::", i - 1):
            return text[:question], text[question + 1:i], text[i + 1:]
    return None


def _top_level(text, op):
    """Whether `op` joins `text` outside any brackets."""
    depth = 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and text.startswith(op, i):
            return True
    return False


def _exits(statement):
    if statement[0] == "block":
        return bool(statement[1]) and _exits(statement[1][-1])
    return statement[0] == "simple" and re.match(r"\s*(?:return|throw)\b", statement[1]) is not None


def strip_strings(line):
    return STRING.sub('""', line)


def domain_spellings(headers):
    """{domain string: (header, constant)} for every domain an error list is filed under."""
    domains = {}
    for path in headers:
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for constant in DOMAIN_FILED.findall(text):
            name = constant.split("::")[-1]
            m = re.search(r"\b" + re.escape(name) + r"\s*(?:\[\])?\s*=\s*(\"(?:[^\"\\\n]|\\.)*\")", text)
            if m:
                domains.setdefault(m.group(1), (path, name))
    return domains


def main():
    faults = []

    def fault(rule, path, number, what):
        if (rule, path) not in PENDING:
            faults.append(f"{path}:{number}: {what} ({rule})")

    shipped = tracked("platform/", "src/", "tools/")
    everything = tracked("platform/", "src/", "tools/", "tests/", "bench/", "fuzz/")
    domains = domain_spellings([p for p in shipped if p.endswith(".h")])

    for path in everything:
        shipped_file = path in shipped
        for number, line in code_lines(path):
            bare = strip_strings(line)
            if ASCII_CASE.search(bare) and path != "platform/base/ascii.h":
                fault("ascii case", path, number, "C-library case mapping; use platform/base/ascii.h")
            if SQL_PREPARE.search(bare) and path != "platform/base/sqlite_statement.cpp" \
                    and not path.startswith("bench/"):
                fault("SQL statements", path, number, "a statement prepared by hand; use base::sqlite::Statement")
            if HTML_PARSE.search(bare) and path not in HTML_READERS:
                fault("HTML pages", path, number, "libxml2's HTML parser called by hand; use base::readHTMLDocument")
            if PROCESS_PROBE.search(bare):
                fault("process liveness", path, number,
                      "kill(pid, 0) tells nothing across PID namespaces; hold a lock on what the process owns")
            if TEMPORARY_PATTERN.search(bare) and path not in ("platform/base/files.h", "platform/base/files.cpp"):
                fault("temporary files", path, number,
                      "a temporary file made by hand; use base::files::TemporaryFile, which holds it locked")
            if not shipped_file:
                continue
            if path != "platform/base/shared_instance.h" and any(p.search(bare) for p in SHARED_SLOT):
                fault("shared instance", path, number, "a hand-made process-wide slot; use base::SharedInstance")
            if path not in ("platform/base/shared_instance.h", "platform/base/shared_instance.cpp"):
                held = STATIC_HANDLE.search(bare)
                if not held and path.endswith(".cpp"):
                    held = STATIC_VALUE.search(bare)
                if held and not STATELESS.search(held.group(1).strip()) and (path, held.group(2)) not in KEPT:
                    fault("process state", path, number,
                          f"'{held.group(2)}' is process state no reset reaches; use base::SharedInstance "
                          "(or list it in KEPT with the reason it must live as long as the process)")
            destroyed = destroyed_static(path, bare) if path.endswith(".cpp") else None
            if destroyed:
                fault("statics at exit", path, number,
                      f"'{destroyed}' is destroyed as the process exits, maybe while a thread still reads it; "
                      f"make it with new (static const auto& {destroyed} = *new const T(...))")
            if SLOT_DECLARED.search(bare) and path != "platform/base/shared_instance.h":
                if path.startswith("platform/") and "kPlatform" not in bare:
                    fault("shared instance", path, number, "a platform slot outside SharedScope::kPlatform")
            for literal in STRING.findall(line):
                owner = domains.get(literal)
                if owner and owner[0] != path:
                    fault("error domains", path, number,
                          f"the error domain {literal} spelt again; use {owner[1]} from {owner[0]}")

    for path in shipped:
        if path in ("platform/base/shared_instance.h", "platform/base/shared_instance.cpp"):
            continue
        code = re.sub(r"(?m)^[ \t]*#.*$", lambda m: " " * len(m.group(0)),
                      blanked((ROOT / path).read_text(encoding="utf-8", errors="replace")))
        # A header's namespace scope is read for its anonymous namespaces only: its declarations (default
        # arguments, error-code macros) do not read as statements.
        scanned = namespace_variables(code) if path.endswith(".cpp") else anonymous_variables(code)
        for number, kind, name in scanned:
            if (path, name) not in KEPT and not STATIC_HANDLE.search(code.splitlines()[number - 1]):
                fault("process state", path, number,
                      f"'{name}' ({kind}) at namespace scope is process state no reset reaches; use "
                      "base::SharedInstance (or list it in KEPT with the reason it must live as long as the process)")

    for path in everything:
        if path.startswith("tests/"):
            for number, what in unbraced_assertions(blanked((ROOT / path).read_text(encoding="utf-8",
                                                                                     errors="replace"))):
                fault("test assertions", path, number, what)

    for path in shipped:
        if path in OWN_TEXT_KEYS:
            continue
        code = blanked((ROOT / path).read_text(encoding="utf-8", errors="replace"))
        for offset, table in unhashed_text_tables(code):
            fault("text tables", path, code.count("\n", 0, offset) + 1,
                  f"a {table} keyed by text does not place its keys by base::PlacementHash")

    for path in shipped:
        if not path.startswith("src/"):
            continue
        code = blanked((ROOT / path).read_text(encoding="utf-8", errors="replace"))
        for number, name in web_delegate_faults(code):
            if f"{path}:{name}" not in WEB_DELEGATES_EXEMPT:
                fault("web delegates", path, number,
                      f"{name} acts on an address that ui::navigationMayAct's answer does not guard "
                      "(platform/ui/web_view.h)")

    for path, number, what in main_thread_faults(shipped):
        fault("main thread", path, number, what)

    lists_test = "tests/all/error_lists_test.cpp"
    covered = (ROOT / lists_test).read_text(encoding="utf-8")
    for path in shipped:
        if not path.endswith(".h"):
            continue
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for enum in CODES_MADE.findall(text):
            if not re.search(r"domain<[\w:]*\b" + re.escape(enum.split("::")[-1]) + r">", covered):
                line = text[:text.find(enum)].count("\n") + 1
                fault("error lists", path, line, f"the list of {enum} is missing from {lists_test}")

    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print("check_house: see the rules at the top of scripts/check_house.py", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
