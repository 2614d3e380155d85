#!/usr/bin/env python3
"""The house script's reading of a source file: which variables at namespace scope it finds as process
state (file scope, named and anonymous namespaces) and which it leaves, and which web view delegates act
on an address without asking the navigation rule; a table of snippets each."""

import importlib.util
import pathlib
import unittest

_SPEC = importlib.util.spec_from_file_location("check_house", pathlib.Path(__file__).with_name("check_house.py"))
check_house = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(check_house)


def names(source):
    return [name for _, _, name in check_house.namespace_variables(check_house.blanked(source))]


class NamespaceScopeStateIsFoundWhereverItIsDeclared(unittest.TestCase):
    def test_state_found(self):
        cases = {
            "anonymous": ("namespace {\nRecord gRecord{};\n}\n", ["gRecord"]),
            "file-scope static": ("static std::string gName;\n", ["gName"]),
            "file-scope external": ("std::string gName = \"x\";\n", ["gName"]),
            "named namespace": ("namespace app {\nint gCount = 0;\n}\n", ["gCount"]),
            "named in anonymous": ("namespace {\nnamespace inner {\nbool gDone;\n}\n}\n", ["gDone"]),
            "function pointer": ("namespace {\nvoid (*gHook)(int) = nullptr;\n}\n", ["gHook"]),
            "const pointer to new": ("namespace {\nRecord* const gRecord = new Record;\n}\n", ["gRecord"]),
            "const handle to made": ("const std::unique_ptr<Cache> gCache = std::make_unique<Cache>();\n",
                                     ["gCache"]),
        }
        for what, (source, expected) in cases.items():
            with self.subTest(what):
                self.assertEqual(names(source), expected)

    def test_no_state_left_alone(self):
        cases = {
            "constants": "namespace {\nconstexpr int kMax = 3;\nconst char* const kName = \"x\";\n"
                         "const std::string kText = \"x\";\n}\n",
            "slot, lock, atomic": "namespace {\nconstinit base::SharedInstance<State> gState;\nstd::mutex gLock;\n"
                                  "std::atomic<int> gN{0};\n}\n",
            "functions": "namespace app {\nint f(int x);\nvoid g() { static_cast<void>(0); }\n}\n"
                         "int Foo::bar() const { return 0; }\n",
            "defaulted members": "Foo::Foo(Foo&&) noexcept = default;\nFoo& Foo::operator=(const Foo&) = delete;\n",
            "types": "struct Foo {\n  int a;\n};\nenum class E { A, B };\nusing X = int;\n",
            "function statics are the other rule's": "int f() {\n  static int n = 0;\n  return ++n;\n}\n",
        }
        for what, source in cases.items():
            with self.subTest(what):
                self.assertEqual(names(source), [])


def acting_delegates(source):
    return [name for _, name in check_house.web_delegate_faults(check_house.blanked(source))]


class WebDelegatesAskTheNavigationRuleBeforeActing(unittest.TestCase):
    HEAD = "bool Kit::webViewShouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,\n" \
           "                                             ui::WebViewNavigationType type) {\n"

    def test_found(self):
        cases = {
            "acts on the address": self.HEAD + "  if (request.url == \"x://close\") close();\n  return true;\n}\n",
            "asks only in a comment": self.HEAD + "  // ui::navigationMayAct(web, request, type, f)\n"
                                                  "  return request.url.empty();\n}\n",
            "inline in a header": "class P {\n  bool wbsdk_webViewShouldStartLoadWithRequest(V& v, const R& r, T t) "
                                  "override {\n    return open(r.url);\n  }\n};\n",
            "a helper that does not ask": "bool Kit::fromPage() const { return true; }\n" + self.HEAD +
                                          "  if (fromPage()) open(request.url);\n  return false;\n}\n",
            "hands the request to a helper of the file that acts on it":
                "bool Kit::route(const ui::WebRequest& r) {\n  if (r.url == \"x://close\") close();\n  return true;\n}\n" +
                self.HEAD + "  return route(request);\n}\n",
            "named otherwise, told the navigation's type":
                "bool Kit::webViewKitWillNavigate(ui::WebView& web, const ui::WebRequest& request,\n"
                "                                ui::WebViewNavigationType type) {\n"
                "  if (request.url == \"x://close\") close();\n  return true;\n}\n",
            "reads the address through ->url": self.HEAD.replace("const ui::WebRequest& request",
                                                                 "const ui::WebRequest* request") +
                "  if (request->url == \"x://close\") close();\n  return true;\n}\n",
            "asks the rule and ignores its answer":
                self.HEAD + "  const bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n"
                            "  ui::navigationMayAct(web, request, type, isOurs);\n"
                            "  if (request.url == \"x://close\") close();\n  return true;\n}\n",
            "told the navigation's type under an alias":
                "using Nav = ui::WebViewNavigationType;\n"
                "bool Kit::willGo(ui::WebView& web, const Req& r, Nav how) {\n"
                "  if (r.url == \"x://close\") close();\n  return true;\n}\n",
            "hands the address to a helper of another file":
                self.HEAD + "  return KitRoutes::take(request);\n}\n",
            "a lambda delegate":
                "void Kit::viewDidLoad() {\n"
                "  web_->setPolicy([this](const ui::WebRequest& r, ui::WebViewNavigationType t) {\n"
                "    if (r.url == \"x://close\") close();\n    return true;\n  });\n}\n",
            "acts when the page finished loading":
                "void Kit::webViewDidFinishLoad(ui::WebView& web) {\n"
                "  if (web.request() && web.request()->url == \"x://done\") finish();\n}\n",
            "acts before it asks the rule":
                self.HEAD + "  if (request.url == \"x://close\") close();\n"
                            "  if (!ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                            "  open(request.url);\n  return false;\n}\n",
            "acts where the rule said no":
                self.HEAD + "  if (ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                            "  else open(request.url);\n  return false;\n}\n",
            "acts where the negated answer holds":
                self.HEAD + "  if (!ui::navigationMayAct(web, request, type, isOurs)) open(request.url);\n"
                            "  return false;\n}\n",
            "the answer or'd with another condition":
                self.HEAD + "  const bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n"
                            "  if (mayAct || isWeb(request.url)) open(request.url);\n  return false;\n}\n",
            "acts where a local holding the refusal holds":
                self.HEAD + "  const bool refused = !ui::navigationMayAct(web, request, type, isOurs);\n"
                            "  if (refused) open(request.url);\n  return false;\n}\n",
            "acts where the answer is not, spelt otherwise":
                self.HEAD + "  const bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n"
                            "  if (mayAct == false) open(request.url);\n  if (not mayAct) open(request.url);\n"
                            "  return false;\n}\n",
            "acts through a local made from the address":
                self.HEAD + "  const std::string& u = request.url;\n  const bool close = u == x;\n"
                            "  if (close) done();\n"
                            "  if (!ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                            "  return false;\n}\n",
        }
        for what, source in cases.items():
            with self.subTest(what):
                self.assertEqual(len(acting_delegates(source)), 1)

    def test_left_alone(self):
        cases = {
            "asks the rule": self.HEAD + "  if (!ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                                         "  open(request.url);\n  return false;\n}\n",
            "asks through a helper of the file":
                "bool Kit::fromPage(const R& r, T t) const {\n  return ui::navigationMayAct(*web_, r, t, isOurs);\n}\n" +
                self.HEAD + "  if (fromPage(request, type)) open(request.url);\n  return false;\n}\n",
            "a forwarder": self.HEAD + "  auto d = delegate_.lock();\n"
                                       "  return d ? d->kitShouldStartLoadWithRequest(*this, request, type) : true;\n}\n",
            "a declaration": "  bool webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest&, T) override;\n",
            "decides before it asks, acts after": self.HEAD +
                "  const std::string& u = request.url;\n  if (u.empty()) return false;\n"
                "  const bool close = u == x;\n  if (!close) return true;\n"
                "  const bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n"
                "  if (!mayAct) {\n    base::log(kWarning, \"refused\");\n    return false;\n  }\n"
                "  done(u);\n  return false;\n}\n",
            "acts in the branch the answer guards": self.HEAD +
                "  if (auto d = ui::navigationMayAct(web, request, type, isOurs) ? delegate_.lock() : nullptr) {\n"
                "    if (request.url.find(\"#hide\") != npos) d->hide();\n  }\n"
                "  return !ui::WebView::handsToAnApp(request.url) || ui::navigationMayAct(web, request, type, isOurs);\n}\n",
            "acts in the other branch of a refusal, or where the answer joins another": self.HEAD +
                "  if (!ui::navigationMayAct(web, request, type, isOurs)) {\n    return false;\n  } else {\n"
                "    open(request.url);\n  }\n"
                "  if (ui::navigationMayAct(web, request, type, isOurs) && isWeb(request.url)) open(request.url);\n"
                "  if (!ui::navigationMayAct(web, request, type, isOurs) || request.url.empty()) return false;\n"
                "  open(request.url);\n  return false;\n}\n",
            "acts where a local holding the refusal does not hold": self.HEAD +
                "  const bool refused = !ui::navigationMayAct(web, request, type, isOurs);\n"
                "  if (!refused) open(request.url);\n"
                "  if (refused) return false;\n  open(request.url);\n  return false;\n}\n",
            "hands the question on to a helper told the type": self.HEAD +
                "  return allowOrReissue(web, request, type);\n}\n",
            "finishes without reading an address":
                "void Kit::webViewDidFinishLoad(ui::WebView& web) {\n  spinner_->stop();\n  title_ = web.title();\n}\n",
        }
        for what, source in cases.items():
            with self.subTest(what):
                self.assertEqual(acting_delegates(source), [])


class WebDelegatesFollowTheAnswersPolarity(unittest.TestCase):
    """The answer read through negations, comparisons, ternaries and helpers of the same file, and what
    acts on the view's current address for a delegate."""
    REFUSED = "bool Kit::refused(const R& r, T t) const {\n  return !ui::navigationMayAct(*web_, r, t, isOurs);\n}\n"
    CLOSES_SHOWN = "void Kit::closeShown() {\n  if (web_->request()->url == \"x://close\") close();\n}\n"
    ANSWER = "  const bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n"

    def test_found(self):
        head = WebDelegatesAskTheNavigationRuleBeforeActing.HEAD
        cases = {
            "acts under the negated answer in brackets":
                head + "  if (!(ui::navigationMayAct(web, request, type, isOurs))) open(request.url);\n"
                       "  return false;\n}\n",
            "acts where the answer is not true":
                head + self.ANSWER + "  if (mayAct != true) open(request.url);\n  return false;\n}\n",
            "acts under an inverted ternary":
                head + "  if (auto d = ui::navigationMayAct(web, request, type, isOurs) ? nullptr : delegate_.lock())\n"
                       "    d->open(request.url);\n  return false;\n}\n",
            "acts where a helper of the file returning the negated answer says yes":
                self.REFUSED + head + "  if (refused(request, type)) open(request.url);\n  return false;\n}\n",
            "calls a helper acting on the view's current address from a branch that reads none":
                self.CLOSES_SHOWN + head + "  if (type == ui::WebViewNavigationType::Other) closeShown();\n"
                                           "  return true;\n}\n",
            "keeps the answer in a member a button handler reads":
                head + "  mayClose_ = ui::navigationMayAct(web, request, type, isOurs);\n  return true;\n}\n"
                       "void Kit::onCloseTapped() {\n  if (mayClose_) finish(web_->request()->url);\n}\n",
            "sets a member flag where the answer said yes, which a button handler reads":
                head + "  if (ui::navigationMayAct(web, request, type, isOurs)) trusted_ = true;\n  return true;\n}\n"
                       "void Kit::onCloseTapped() {\n  if (trusted_) finish(web_->request()->url);\n}\n",
            "sets a member flag where a local holding the answer says yes":
                head + self.ANSWER + "  if (mayAct) {\n    this->trusted_ = true;\n  }\n  return true;\n}\n",
            "sets a member flag after the branch that leaves where the answer said no":
                head + "  if (!ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                       "  trusted_ = true;\n  return false;\n}\n",
            "acts past the answer where `||` runs it, the answer said no":
                head + self.ANSWER + "  return mayAct || open(request.url);\n}\n",
            "acts past the negated answer where `&&` runs it":
                head + "  return !ui::navigationMayAct(web, request, type, isOurs) && open(request.url);\n}\n",
            "acts in the side of a ternary the answer's no picks":
                head + self.ANSWER + "  return mayAct ? false : open(request.url);\n}\n",
            "acts under a local that held the answer and was overwritten":
                head + "  bool mayAct = ui::navigationMayAct(web, request, type, isOurs);\n  mayAct = true;\n"
                       "  if (mayAct) open(request.url);\n  return false;\n}\n",
        }
        for what, source in cases.items():
            with self.subTest(what):
                self.assertEqual(len(acting_delegates(source)), 1)

    def test_left_alone(self):
        head = WebDelegatesAskTheNavigationRuleBeforeActing.HEAD
        cases = {
            "the negated answer in brackets refuses first":
                head + "  if (!(ui::navigationMayAct(web, request, type, isOurs))) return false;\n"
                       "  open(request.url);\n  return false;\n}\n",
            "acts where the answer is true, spelt otherwise":
                head + self.ANSWER + "  if (mayAct != false) open(request.url);\n"
                                     "  if (mayAct == true) open(request.url);\n  return false;\n}\n",
            "acts under a ternary that yields only where the answer is yes":
                head + "  if (auto d = !ui::navigationMayAct(web, request, type, isOurs) ? nullptr : delegate_.lock())\n"
                       "    d->open(request.url);\n  return false;\n}\n",
            "a helper of the file returning the negated answer, read the right way":
                self.REFUSED + head + "  if (!refused(request, type)) open(request.url);\n"
                                      "  if (refused(request, type)) return false;\n  open(request.url);\n"
                                      "  return false;\n}\n",
            "calls a helper acting on the view's current address where the answer guards it":
                self.CLOSES_SHOWN + head + "  if (ui::navigationMayAct(web, request, type, isOurs)) closeShown();\n"
                                           "  return true;\n}\n",
            "acts past the answer where `&&` runs it, or past its negation where `||` does":
                head + self.ANSWER + "  if (isClose(request.url)) return mayAct && open(request.url);\n"
                                     "  return !mayAct || open(request.url);\n}\n",
            "acts in the side of a ternary the answer's yes picks":
                head + self.ANSWER + "  return mayAct ? open(request.url) : false;\n}\n",
            "where the answer said yes, a local flag, a flag cleared, and what the action found under a "
            "condition of its own":
                head + "  if (!ui::navigationMayAct(web, request, type, isOurs)) return false;\n"
                       "  bool trusted = false;\n  trusted = true;\n  postedSinceTap_ = false;\n"
                       "  if (isComplete(request.url)) complete_ = true;\n  return trusted;\n}\n",
        }
        for what, source in cases.items():
            with self.subTest(what):
                self.assertEqual(acting_delegates(source), [])


class FunctionStaticsWithADestructorAreNeverDestroyed(unittest.TestCase):
    def test_table(self):
        cases = {
            "  static const std::vector<std::string> kNames = {\"a\"};": "kNames",
            "  static const std::shared_ptr<Dictionary> empty = Dictionary::createEmpty(false);": "empty",
            "  static const Value none;": "none",
            "  static const auto reply = std::make_shared<Reply>();": "reply",
            "  static const std::map<std::string, Factory> classes = {": "classes",
            "  static const Names n{\"a\", \"b\"};": "n",
            "  static const auto& names = *new const std::vector<std::string>{\"a\"};": None,
            "  static const std::string& name();": None,
            "  static const int kCount = 3;": None,
            "  static const char* const kNames[] = {\"a\"};": None,
            "  static const std::pair<const char*, const char*> kTypes[] = {{\"a\", \"b\"}};": None,
            "  static constexpr std::string_view kPath = \"/x\";": None,
            "static const std::string gName = \"x\";": None,  # namespace scope: made before main
        }
        for line, expected in cases.items():
            with self.subTest(line):
                self.assertEqual(check_house.destroyed_static("a.cpp", line), expected)


class TestAssertionsAreNeverTheUnbracedBodyOfAnIf(unittest.TestCase):
    # g++ reads the assertion's own if-else inside an unbraced if as a dangling else.
    def test_assertions(self):
        cases = {
            "same line": ("  if (ok) EXPECT_TRUE(x);\n", [1]),
            "next line": ("  if (c.kind == Kind::A)\n    EXPECT_TRUE(cv.wait_for(lock, d));\n", [2]),
            "an else's body": ("  } else\n    EXPECT_EQ(a, b);\n", []),
            "else if": ("  else if (b) ASSERT_TRUE(y);\n", [1]),
            "braced": ("  if (ok) {\n    EXPECT_TRUE(x);\n  }\n", []),
            "a loop's body": ("  for (int i : v) EXPECT_NE(i, 0);\n", []),
            "a condition that asserts nothing": ("  if (ok) return;\n  EXPECT_TRUE(x);\n", []),
        }
        for what, (code, expected) in cases.items():
            with self.subTest(what):
                self.assertEqual([line for line, _ in check_house.unbraced_assertions(code)], expected)


class TextTablesNameTheirHasher(unittest.TestCase):
    def test_tables(self):
        cases = {
            "set of strings": ("std::unordered_set<std::string> names;", ["std::unordered_set"]),
            "map of views": ("std::unordered_map<std::string_view, int> index;", ["std::unordered_map"]),
            "map of a nested value": ("std::unordered_map<std::string, std::pair<int, int>> m;",
                                      ["std::unordered_map"]),
            "multimap": ("std::unordered_multimap<std::string, int> writes;", ["std::unordered_multimap"]),
            "multiset": ("std::unordered_multiset<std::string> seen;", ["std::unordered_multiset"]),
            "another hasher": ("std::unordered_map<std::string, int, std::hash<std::string>> m;",
                               ["std::unordered_map"]),
            "over two lines": ("std::unordered_map<std::string,\n                   int> m;", ["std::unordered_map"]),
            "hasher named": ("std::unordered_map<std::string, size_t, base::PlacementHash> index;", []),
            "set with hasher": ("std::unordered_set<std::string_view, PlacementHash> names_;", []),
            "hasher on the next line": ("std::unordered_map<std::string, HeaderMemo,\n    base::PlacementHash> m;", []),
            "other keys": ("std::unordered_map<const Object*, size_t> slots;", []),
        }
        for what, (code, expected) in cases.items():
            with self.subTest(what):
                self.assertEqual([kind for _, kind in check_house.unhashed_text_tables(code)], expected)


if __name__ == "__main__":
    unittest.main()
