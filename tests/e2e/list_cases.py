#!/usr/bin/python3
"""Prints the test cases of an end-to-end test file, one `Class.test_method` a line: what
`python3 FILE` runs, read from the file's syntax tree without running it (the tests read their
programs' paths from the environment when they are loaded).

CMake registers one CTest test per line (tests/e2e/CMakeLists.txt), so the Python file is the
one list of its cases. A case is a method named test* of a class that derives, directly or
through other classes of the same file, from unittest.TestCase; it counts for every such class
that has it, its own or inherited, as unittest's loader counts it. Anything the loader would
see differently is refused rather than guessed: a load_tests hook, a base class from another
file.
"""

import ast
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


def cases(source, filename):
    tree = ast.parse(source, filename)
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and node.name == "load_tests":
            raise ValueError(f"{filename}: a load_tests hook decides its cases at run time; "
                             "give each set of cases a TestCase class of its own instead")
        if isinstance(node, ast.ClassDef):
            classes[node.name] = node

    def bases(name):
        listed = [base_name(base) for base in classes[name].bases]
        for base in listed:
            if base not in classes and base not in TEST_CASE + PLAIN:
                raise ValueError(f"{filename}: {name} derives from {base}, which is not a "
                                 "class of this file")
        return listed

    def is_test_case(name):
        return name in TEST_CASE or (name in classes and any(map(is_test_case, bases(name))))

    def methods(name):
        """The class's test methods, inherited ones included."""
        found = set()
        for base in bases(name):
            if base in classes:
                found |= methods(base)
        for node in classes[name].body:
            if isinstance(node, ast.FunctionDef) and node.name.startswith("test"):
                found.add(node.name)
        return found

    listed = []
    for name in classes:
        if is_test_case(name):
            listed += [f"{name}.{method}" for method in sorted(methods(name))]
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
