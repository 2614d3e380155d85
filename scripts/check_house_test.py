#!/usr/bin/env python3
"""The house script's reading of a source file's process state: which variables at namespace scope it
finds (file scope, named and anonymous namespaces) and which it leaves, a table of snippets each."""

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


if __name__ == "__main__":
    unittest.main()
