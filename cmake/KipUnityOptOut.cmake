# Test files compiled on their own in the unity build (kip_unity in
# KipTargets.cmake), by path from the top folder.  Batches are cut from a
# program's files in order, so a new file can bring two files together:
# scripts/check_unity.py then fails the build, naming the later file and what
# it meets (a function name, a macro, a using-directive), and a type or
# variable defined twice fails to compile ("redefinition of", "is
# ambiguous").  Give the later file's name a file-specific spelling, or list
# the file here.  -DKIP_UNITY=OFF builds every file alone.
set(KIP_UNITY_OPT_OUT
)
