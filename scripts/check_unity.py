#!/usr/bin/env python3
"""Fails when files compiled together in one unity batch could see each other.

Usage: check_unity.py <stamp> <unity folder> <list of the batched files>

The unity folder holds CMake's unity_<N>_cxx.cxx sources of one program; they
are read from 0 up until every file of the list has been seen (a folder can
keep sources of an earlier configuration with more batches).

A unity batch (a generated source that includes several .cpp files) is one
translation unit: what one file declares at file scope, later files of the
batch see too.  Most such meetings fail to compile on their own (a type or
variable defined twice, two functions of one signature, an ambiguous call),
but some compile and quietly change what the later file does:

  - functions of one name defined at namespace scope in two files, one of
    them the file's own (in an anonymous namespace, or static), become one
    overload set, and a call in the later file can choose the earlier
    file's function;
  - a name an earlier file declares as its own (a helper, a constant, an
    unscoped enumerator), or any alias or using-declaration of it, can hide
    or join what a later file that uses the name without declaring it meant;
  - a macro defined in one file and not undefined replaces the same name in a
    later file;
  - a using-directive at file scope puts its namespace's names in the lookup
    of every later file with code in the namespace it stands in.

This check reads the files of each batch and fails, naming both files, on any
of those meetings.  The remedy is to rename the helper (or #undef the macro,
or move the using-directive into the namespace or function that needs it), or
to list the later file in cmake/KipUnityOptOut.cmake so it is compiled alone.
The reading is lexical (no preprocessing, no types): a later file's own
declaration of a name, anywhere in it, counts as hiding an earlier file's.
"""

import os
import re
import sys

ANON = "<anonymous>"
TOKEN = re.compile(
    r"""(?P<id>[A-Za-z_]\w*)|(?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)|(?P<op>::|->|<<=|>>=|<=>|<<|>>|&&|\|\||[-+*/%&|^!=<>]=|\.\.\.|\S)""",
    re.X,
)


def strip(text):
    """Returns the code without comments, literals and preprocessor lines,
    and the preprocessor lines (continuations joined) in order."""
    out = []
    directives = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            j = i
            line = []
            while j < n:
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                if text[j] == "\n":
                    break
                line.append(text[j])
                j += 1
            directives.append(re.sub(r"/\*.*?\*/|//.*", "", "".join(line)))
            out.append("\n")
            i = j + 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) \
                or re.match(r'(?:u8|u|U|L)R"', text[i:i + 4]) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            q = text.find('"', i)
            k = text.find("(", q)
            delim = ")" + text[q + 1:k] + '"'
            j = text.find(delim, k)
            i = n if j < 0 else j + len(delim)
            out.append(' "" ')
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # digit separator
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(' "" ')
        else:
            out.append(c)
            i += 1
    return "".join(out), directives


class FileFacts:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            code, directives = strip(f.read())
        self.tokens = [m.group(0) for m in TOKEN.finditer(code)]
        self.identifiers = set(t for t in self.tokens if t[0].isalpha() or t[0] == "_")
        # Identifiers that name lookup resolves (not members, qualified
        # names, or the suite and test names of TEST(...), TEST_F(...)).
        toks = self.tokens
        self.uses = set(t for k, t in enumerate(toks)
                        if (t[0].isalpha() or t[0] == "_") and (k == 0 or toks[k - 1] not in (".", "->", "::"))
                        and not (k >= 2 and toks[k - 1] == "(" and re.fullmatch(r"TEST(_F|_P)?|TYPED_TEST(_P)?", toks[k - 2]))
                        and not (k >= 4 and toks[k - 1] == "," and toks[k - 3] == "("
                                 and re.fullmatch(r"TEST(_F|_P)?|TYPED_TEST(_P)?", toks[k - 4])))
        # Names the file declares anywhere (locals, parameters, members,
        # bindings): a declaration of its own hides an earlier file's.
        keywords = {"return", "case", "goto", "throw", "co_return", "co_yield", "else", "do", "new", "delete",
                    "sizeof", "typename", "template", "operator", "using", "namespace", "public", "private",
                    "protected", "not", "and", "or", "const", "volatile", "static", "constexpr", "inline",
                    "extern", "mutable", "thread_local", "virtual", "explicit", "friend", "typedef", "register",
                    "consteval", "constinit", "unsigned", "signed", "noexcept", "override", "final", "co_await"}
        self.own = set()
        for k in range(1, len(self.tokens)):
            t, before = self.tokens[k], self.tokens[k - 1]
            if not (t[0].isalpha() or t[0] == "_"):
                continue
            if (before[0].isalpha() or before[0] == "_") and before not in keywords or before in (">", "*", "&", "&&"):
                self.own.add(t)
            elif before in ("[", ",") and "auto" in self.tokens[max(0, k - 8):k]:
                self.own.add(t)  # a structured binding
        self.macros = {}  # name -> definition, for macros still defined at the end
        for d in directives:
            m = re.match(r"\s*#\s*define\s+([A-Za-z_]\w*)(.*)", d)
            if m:
                self.macros[m.group(1)] = " ".join(m.group(2).split())
                continue
            m = re.match(r"\s*#\s*undef\s+([A-Za-z_]\w*)", d)
            if m:
                self.macros.pop(m.group(1), None)
        self.functions = set()  # names of functions defined at namespace scope
        self.names = set()  # names of everything else declared at namespace scope
        self.shared = set()  # names brought in from the shared test helpers
        self.local_functions = set()  # of the functions, the file's own
        self.local_names = set()  # of the other names, the file's own
        self._local = False
        # File-scope using-directives: (the namespace path they stand in,
        # the namespace they name).  A directive reaches code of a later file
        # in that path or below it.
        self.directives = set()
        self.paths = {()}  # namespace paths the file has code in
        self._scan()

    def _scan(self):
        toks = self.tokens
        # One entry per open brace: the names a namespace adds to the path
        # (none for an anonymous one, whose names its parent sees), or None
        # for any other brace.
        scopes = []
        stmt = []
        i = 0
        while i < len(toks):
            t = toks[i]
            at_namespace = all(s is not None for s in scopes)
            if t == "{":
                if at_namespace:
                    if stmt and (stmt[0] == "namespace" or stmt[:2] == ["inline", "namespace"]):
                        k = stmt.index("namespace")
                        scopes.append([n for n in stmt[k + 1:] if n != "::"] or [ANON])
                        self.paths.add(self._path(scopes))
                        stmt = []
                        i += 1
                        continue
                    if stmt[:1] == ["extern"]:
                        scopes.append([])
                        stmt = []
                        i += 1
                        continue
                    self._declaration(stmt, scopes)
                    # An unscoped enumeration's enumerators are names of the
                    # namespace it stands in.
                    head = [x for x in stmt if x != "typedef"]
                    if head[:1] == ["enum"] and head[1:2] not in (["class"], ["struct"]):
                        k = i + 1
                        expect = True
                        while k < len(toks) and toks[k] != "}":
                            if expect and (toks[k][0].isalpha() or toks[k][0] == "_"):
                                self._name(toks[k])
                            expect = toks[k] == ","
                            k += 1
                    stmt = []
                    # Skip the body (function, class, initialiser) whole.
                    depth = 0
                    while i < len(toks):
                        if toks[i] == "{":
                            depth += 1
                        elif toks[i] == "}":
                            depth -= 1
                            if depth == 0:
                                break
                        i += 1
                    i += 1
                    continue
                scopes.append(None)
            elif t == "}":
                if scopes:
                    scopes.pop()
                stmt = []
            elif t == ";":
                if at_namespace:
                    self._declaration(stmt, scopes)
                stmt = []
            elif at_namespace:
                stmt.append(t)
            i += 1

    @staticmethod
    def _path(scopes):
        return tuple(n for s in scopes for n in s if n != ANON)

    def _declaration(self, stmt, scopes):
        if not stmt:
            return
        # Names in an anonymous namespace, static ones and constants are the
        # file's own; others are the program's (declared in its headers, one
        # entity however many files see them).
        self._local = any(s == [ANON] for s in scopes) or any(
            t in ("static", "const", "constexpr") for t in stmt[:3])
        if stmt[:2] == ["using", "namespace"]:
            self.directives.add((self._path(scopes), "".join(stmt[2:])))
            return
        if stmt[0] == "using":
            # "using N = ...;" or "using a::N;": both bring N into the namespace.
            self._local = True  # an alias hides whatever it is in
            if "=" in stmt:
                self._name(stmt[1])
            elif stmt[-1][0].isalpha() or stmt[-1][0] == "_":
                self._name(stmt[-1])
                # A helper of a shared test namespace (testing, geomtest,
                # ...) is one entity wherever it is brought in.
                if any(n == "testing" or n.endswith("test") for n in stmt[1:-1]):
                    self.shared.add(stmt[-1])
            return
        if stmt[0] == "typedef":
            self._local = True
            ids = [t for t in stmt if t[0].isalpha() or t[0] == "_"]
            if ids:
                self._name(ids[-1])
            return
        if stmt[0] == "namespace" and "=" in stmt:
            self._local = True
            self._name(stmt[1])
            return
        if stmt[0] in ("namespace", "friend", "static_assert", "extern"):
            return
        # Drop template heads.
        while stmt and stmt[0] == "template":
            depth = 0
            k = 1
            while k < len(stmt):
                if stmt[k] == "<":
                    depth += 1
                elif stmt[k] == ">":
                    depth -= 1
                elif stmt[k] == ">>":
                    depth -= 2
                k += 1
                if depth <= 0:
                    break
            stmt = stmt[k:]
        if not stmt:
            return
        # A macro's use at file scope (TEST(...), INSTANTIATE_...(...)).
        if re.fullmatch(r"[A-Z][A-Z0-9_]*", stmt[0]) and len(stmt) > 1 and stmt[1] == "(":
            return
        # A class, struct, union or enum: its name.
        for k, t in enumerate(stmt[:4]):
            if t in ("class", "struct", "union", "enum"):
                rest = [x for x in stmt[k + 1:] if x not in ("class", "struct", "final", "alignas")]
                if rest and (rest[0][0].isalpha() or rest[0][0] == "_") and (len(rest) == 1 or rest[1] in (":", "final", "{")):
                    self._name(rest[0])
                    return
                break
        # The first of "(", "=", "[", "{" outside template arguments: a "("
        # there opens a function's parameters.
        depth = 0
        for k, t in enumerate(stmt):
            if t == "<" and k > 0 and (stmt[k - 1][0].isalpha() or stmt[k - 1][0] == "_") and stmt[k - 1] != "operator":
                depth += 1
            elif t == ">" and depth:
                depth -= 1
            elif t == ">>" and depth:
                depth = max(0, depth - 2)
            elif depth == 0 and t in ("=", "[", "{"):
                if k > 0 and (stmt[k - 1][0].isalpha() or stmt[k - 1][0] == "_") and (k < 2 or stmt[k - 2] != "::"):
                    self._name(stmt[k - 1])
                return
            elif depth == 0 and t == ":":
                return
            elif depth == 0 and t == "(":
                name_end = k
                # operator@ : the name is "operator" and its symbol.
                for o in range(k - 1, -1, -1):
                    if stmt[o] == "operator":
                        self._function(stmt[:o], "operator" + "".join(stmt[o + 1:k]))
                        return
                if name_end == 0:
                    return
                name = stmt[name_end - 1]
                if not (name[0].isalpha() or name[0] == "_"):
                    return
                if name_end >= 2 and stmt[name_end - 2] in ("::", "~"):
                    return  # a member or a qualified definition
                if name in ("decltype", "alignas", "sizeof", "noexcept", "__attribute__"):
                    return
                if name_end == 1:
                    return  # a call or a constructor-style macro, no return type
                self._function(stmt[:name_end - 1], name)
                return
        last = stmt[-1]
        if len(stmt) > 1 and (last[0].isalpha() or last[0] == "_") and last not in ("const", "override", "final") \
                and stmt[-2] != "::":
            self._name(last)

    def _function(self, head, name):
        self.functions.add(name)
        if self._local or "static" in head:
            self.local_functions.add(name)

    def _name(self, name):
        self.names.add(name)
        if self._local:
            self.local_names.add(name)


def batches(folder, expected):
    missing = set(expected)
    index = 0
    while missing:
        src = os.path.join(folder, f"unity_{index}_cxx.cxx")
        if not os.path.exists(src):
            raise SystemExit(f"check_unity.py: {src} is missing, yet these files are in no batch: "
                             + ", ".join(sorted(missing)))
        with open(src, encoding="utf-8") as f:
            files = re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M)
        missing -= set(files)
        index += 1
        yield src, files


def main(argv):
    stamp, folder, listing = argv[1], argv[2], argv[3]
    with open(listing, encoding="utf-8") as f:
        expected = [line.strip() for line in f if line.strip()]
    problems = []
    facts = {}
    for src, files in batches(folder, expected):
        seen = []
        for path in files:
            if path not in facts:
                facts[path] = FileFacts(path)
            later = facts[path]
            for earlier in seen:
                for name in sorted(earlier.functions & later.functions
                                   & (earlier.local_functions | later.local_functions)):
                    problems.append(f"{later.path}: function '{name}' is also defined by {earlier.path}")
                # A name the earlier file declares that this one looks up
                # without declaring it: the earlier declaration can hide or
                # join what this file meant.  (Declared by both, a type or
                # variable fails to compile, or this file's own hides it.)
                for name in sorted((earlier.local_functions | earlier.local_names - earlier.shared) & later.uses
                                   - later.functions - later.names - later.own):
                    problems.append(f"{later.path}: '{name}' is declared by {earlier.path} too")
                for name, definition in sorted(earlier.macros.items()):
                    if name in later.identifiers and later.macros.get(name) != definition:
                        problems.append(f"{later.path}: macro '{name}' of {earlier.path} is still defined here")
                for where, ns in sorted(earlier.directives - later.directives):
                    if any(p[:len(where)] == where for p in later.paths):
                        problems.append(f"{later.path}: 'using namespace {ns};' of {earlier.path} reaches this file")
            seen.append(later)
    if problems:
        sys.stderr.write("Files of one unity batch meet (see scripts/check_unity.py):\n")
        for p in problems:
            sys.stderr.write("  " + p + "\n")
        sys.stderr.write("Rename the later file's name, or list the later file in cmake/KipUnityOptOut.cmake.\n")
        return 1
    with open(stamp, "w") as f:
        f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
