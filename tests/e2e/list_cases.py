#!/usr/bin/python3
"""Prints the test cases of an end-to-end test file, one `Class.test_method` a line: what
`python3 FILE` runs, read from the file's syntax tree without running it (the tests read their
programs' paths from the environment when they are loaded).

CMake registers one CTest test per line (tests/e2e/CMakeLists.txt), so the Python file is the
one list of its cases. A case is a method named test* of a class that derives, directly or
through other classes, from unittest.TestCase; it counts for every such class
that has it, its own or inherited, as unittest's loader counts it; classes imported from a file
beside it (`from offer_e2e import ...`) are read from that file. Anything the loader would see
differently is refused rather than guessed: a load_tests hook, a base class from elsewhere.
"""

import ast
import os
import sys

TEST_CASE = ("unittest.TestCase", "TestCase")
PLAIN = ("object", "Exception")  # bases that bring no test cases


def base_name(node):
    """`unittest.TestCase` or `Name` of a base class expression, else None."""
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name):
        return f"{node.value.id}.{node.attr}"
    return None


class Module:
    """The classes a file defines and the names it imports from files beside it."""

    def __init__(self, source, filename):
        tree = ast.parse(source, filename)
        self.filename = filename
        self.classes = {}
        self.imports = {}  # name -> the file beside this one that defines it
        folder = os.path.dirname(os.path.abspath(filename))
        for node in tree.body:
            if isinstance(node, ast.FunctionDef) and node.name == "load_tests":
                raise ValueError(f"{filename}: a load_tests hook decides its cases at run time; "
                                 "give each set of cases a TestCase class of its own instead")
            if isinstance(node, ast.ClassDef):
                self.classes[node.name] = node
            if isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
                sibling = os.path.join(folder, node.module.replace(".", os.sep) + ".py")
                if os.path.isfile(sibling):
                    for alias in node.names:
                        self.imports[alias.asname or alias.name] = (sibling, alias.name)


def cases(source, filename):
    modules = {}

    def module(path, text=None):
        if path not in modules:
            if text is None:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            modules[path] = Module(text, path)
        return modules[path]

    def resolve(mod, name):
        """The (module, class) that `name` means in `mod`, or None for a name of no file here."""
        if name in mod.classes:
            return mod, name
        if name in mod.imports:
            path, original = mod.imports[name]
            return resolve(module(path), original)
        return None

    def bases(mod, name):
        resolved = []
        for base in (base_name(node) for node in mod.classes[name].bases):
            found = resolve(mod, base)
            if found is None and base not in TEST_CASE + PLAIN:
                raise ValueError(f"{mod.filename}: {name} derives from {base}, which is not a "
                                 "class of this file or of a file beside it")
            resolved.append(found or base)
        return resolved

    def is_test_case(ref):
        if not isinstance(ref, tuple):
            return ref in TEST_CASE
        return any(map(is_test_case, bases(*ref)))

    def methods(ref):
        """The class's test methods, inherited ones included."""
        mod, name = ref
        found = set()
        for base in bases(mod, name):
            if isinstance(base, tuple):
                found |= methods(base)
        for node in mod.classes[name].body:
            if isinstance(node, ast.FunctionDef) and node.name.startswith("test"):
                found.add(node.name)
        return found

    # What the loader sees: the classes of the file's namespace, its own and those it imports.
    main = module(os.path.abspath(filename), source)
    listed = []
    for name in list(main.classes) + [n for n in main.imports if n not in main.classes]:
        ref = resolve(main, name)
        if ref is not None and is_test_case(ref):
            listed += [f"{name}.{method}" for method in sorted(methods(ref))]
    return listed


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: list_cases.py TEST_FILE.py")
    with open(sys.argv[1], encoding="utf-8") as f:
        try:
            found = cases(f.read(), sys.argv[1])
        except ValueError as error:
            sys.exit(str(error))
    if not found:
        sys.exit(f"{sys.argv[1]}: no test cases")
    print("\n".join(found))


if __name__ == "__main__":
    main()
