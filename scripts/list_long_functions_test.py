#!/usr/bin/env python3
"""Tests of list_long_functions.py on small source texts."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import list_long_functions  # noqa: E402


def body(lines):
    return "".join(f"  x += {k};\n" for k in range(lines))


class LongFunctionsTest(unittest.TestCase):
    def names(self, text, limit=5):
        return [(first, last, name) for first, last, name in list_long_functions.long_functions(text, limit)]

    def test_what_counts_as_a_function(self):
        cases = [
            ("free function", "int F(int x) {\n" + body(6) + "}\n", [(1, 8, "F")]),
            ("short function", "int F(int x) {\n" + body(2) + "}\n", []),
            ("method in namespace", "namespace a {\nvoid A::Run() const {\n" + body(6) + "}\n}  // namespace a\n",
             [(2, 9, "A::Run")]),
            ("signature over two lines", "void F(int a,\n       int b) {\n" + body(6) + "}\n", [(1, 9, "F")]),
            ("constructor with brace initialisers", "A::A(int x) : a_{x}, b_{2} {\n" + body(6) + "}\n",
             [(1, 8, "A::A")]),
            ("inline method in a class", "class A {\n public:\n  void Run() {\n" + body(6) + "  }\n};\n",
             [(3, 10, "Run")]),
            ("a table is not a function", "const int kTable[] = {\n" + "  1,\n" * 8 + "};\n", []),
            ("braces in strings and comments", "void F() {\n  // {\n  auto s = \"}{\";\n  char c = '{';\n" +
             body(4) + "}\n", [(1, 9, "F")]),
            ("a lambda inside counts with its function",
             "void F() {\n  auto g = [&](int y) {\n" + body(3) + "  };\n" + body(2) + "}\n", [(1, 9, "F")]),
            ("an operator", "bool operator<(const A& a, const A& b) {\n" + body(6) + "}\n", [(1, 8, "operator<")]),
            ("raw string", "void F() {\n  auto s = R\"(}})\";\n" + body(5) + "}\n", [(1, 8, "F")]),
        ]
        for label, text, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.names(text), expected)


if __name__ == "__main__":
    unittest.main()
